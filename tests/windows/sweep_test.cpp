// A whole sweep of 127.0.0.1..254 on Windows: 50 workers start ping and arp side by side,
// capturing arp's output while other workers' children start, and probe the ports.

#include "discovery/result_list.h"
#include "discovery/sweep.h"

#include "harness.h"
#include "win_listener.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

void sweep_of_the_loopback_prefix() {
    // Every loopback address answers ping here, and Wine's arp prints nothing, so every
    // host number gives a line with "Unknown"; the listener makes one a PC.
    win_test::Listener pc("127.0.0.3", 445);
    if (!CHECK(pc.ok())) return;

    std::mutex mutex;
    std::vector<std::string> lines;
    int done = 0;
    int lines_after_done = 0;
    const discovery::SweepSink sink{
        [&](std::string line) {
            const std::lock_guard lock(mutex);
            if (done > 0) ++lines_after_done;
            lines.push_back(std::move(line));
        },
        [&] {
            const std::lock_guard lock(mutex);
            ++done;
        },
    };
    discovery::run_network_scan("127.0.0.", sink);

    CHECK_EQ(done, 1);
    CHECK_EQ(lines_after_done, 0);
    std::set<std::string> expected;
    for (int host = 1; host <= 254; ++host) {
        const std::string ip = "127.0.0." + std::to_string(host);
        expected.insert(
            discovery::format_result_line(ip, "Unknown", host == 3 ? "\xF0\x9F\x92\xBB PC" : "Network Device"));
    }
    int unexpected = 0;
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        if (expected.count(line) == 0 || !seen.insert(line).second) {
            ++unexpected;
            std::printf("unexpected or repeated line: %s\n", harness::shown(line).c_str());
        }
    }
    CHECK_EQ(unexpected, 0);
    // Wine fails a start now and then (error 1359); each costs the line of its host.
    const std::size_t missing = expected.size() - seen.size();
    if (missing > 0) std::printf("note: %zu of 254 lines missing\n", missing);
    CHECK(missing <= 2);
}

}  // namespace

int main() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    return harness::run({{"sweep_of_the_loopback_prefix", sweep_of_the_loopback_prefix}});
}
