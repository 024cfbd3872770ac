// One sweep of the prefix given, printing each line found and then "done". The sweep test
// starts it as another user under a low process limit.
#include <cstdio>
#include <mutex>
#include <string>

#include "discovery/sweep.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::mutex mutex;
    discovery::run_network_scan(argv[1], {[&](const std::string& line) {
                                              const std::lock_guard lock(mutex);
                                              std::printf("%s\n", line.c_str());
                                          },
                                          [] { std::printf("done\n"); }});
    return 0;
}
