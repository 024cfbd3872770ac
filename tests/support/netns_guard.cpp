// Linked into every test that probes addresses. ctest starts such a test in a namespace of
// its own with only loopback; started by hand on the machine's own network, it would send
// its probes out there, so it starts itself again through netns-run instead.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// /proc/self/net follows this process's namespace (/sys/class/net follows sysfs's mounter).
bool only_loopback() {
    std::ifstream devices("/proc/self/net/dev");
    std::string line;
    int interfaces = 0;
    for (int header = 0; header < 2 && std::getline(devices, line); ++header) {
    }
    while (std::getline(devices, line)) {
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (line.compare(first, 3, "lo:") != 0) return false;
        ++interfaces;
    }
    return devices.eof() && interfaces <= 1;
}

[[maybe_unused]] const bool kInOwnNamespace = [] {
    if (only_loopback()) return true;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    std::string runner = CORVANE_NETNS_RUN;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{runner.data(), self.data()};
    for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
    argv.push_back(nullptr);
    execv(runner.c_str(), argv.data());
    std::fprintf(stderr, "%s: not in a network namespace of its own, and %s cannot start\n", self.c_str(),
                 runner.c_str());
    std::_Exit(1);
}();

}  // namespace
