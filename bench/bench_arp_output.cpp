// Peak memory of one MAC lookup when arp prints far more than an ARP table, beside the
// output's own size and beside the former way (capture everything, decode all of it and
// widen it to UTF-32 before looking at a line), their rounds taken in turn in the same run,
// with the ratio of now to the former way. Each lookup runs in a fresh child process whose
// peak resident size is reset first.
// Usage: bench_arp_output [MB...]   (default 1 10 50 100; uses the fake arp of tests/support,
// so nothing touches the network)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "discovery/host_probes.h"
#include "platform/text.h"
#include "support/launch_options.h"

extern char** environ;

namespace {

constexpr int kRounds = 3;
constexpr const char* kAddress = "198.51.100.7";
constexpr const char* kFirstLine = "? (198.51.100.7) at 02:aa:bb:cc:dd:07 [ether] on eth0\n";
constexpr const char* kOtherLine = "? (203.0.113.9) at 02:00:00:00:00:09 [ether] on eth0\n";

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
    }
    return -1;
}

// The lookup as it was: the whole output captured, decoded and widened before parsing.
std::string former_lookup() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::vector<std::string> argv = discovery::arp_command(kAddress);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string raw;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) raw.append(buffer, n);
    ::close(fds[0]);
    if (spawned == 0) ::waitpid(pid, nullptr, 0);
    const std::u32string text = platform::text::to_utf32(platform::text::decode_cp1255(raw));
    const std::u32string needle = platform::text::to_utf32(kAddress);
    const std::size_t line_end = text.find(U'\n');
    const std::u32string_view line(text.data(), line_end == std::u32string::npos ? text.size() : line_end);
    return line.find(needle) != std::u32string_view::npos ? "found" : "Unknown";
}

struct Measured {
    long peak_kib = -1;
    double seconds = 0;
    std::string mac;
};

// Runs one lookup in a child process; its peak resident size above where it started.
template <typename Lookup>
Measured measure(Lookup lookup) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM to VmRSS
        const long before = status_kib("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        const std::string mac = lookup();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string report =
            std::to_string(status_kib("VmHWM:") - before) + " " + std::to_string(seconds) + " " + mac;
        [[maybe_unused]] const ssize_t written = ::write(fds[1], report.data(), report.size());
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    Measured m;
    char mac[64] = {};
    std::sscanf(report.c_str(), "%ld %lf %63s", &m.peak_kib, &m.seconds, mac);
    m.mac = mac;
    return m;
}

// The median peak and the median time of the rounds, each on its own.
Measured median_of(std::vector<Measured> rounds) {
    Measured m = rounds.front();
    std::sort(rounds.begin(), rounds.end(),
              [](const Measured& a, const Measured& b) { return a.peak_kib < b.peak_kib; });
    m.peak_kib = rounds[rounds.size() / 2].peak_kib;
    std::sort(rounds.begin(), rounds.end(), [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
    m.seconds = rounds[rounds.size() / 2].seconds;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes_mb;
    for (int i = 1; i < argc; ++i) sizes_mb.push_back(std::atol(argv[i]));
    if (sizes_mb.empty()) sizes_mb = {1, 10, 50, 100};

    char dir[] = "/tmp/corvane-bench-arp.XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 1;
    ::setenv("FAKE_NET_DIR", dir, 1);
    ::setenv("PATH", CORVANE_FAKE_BIN, 1);  // only the fakes: the real arp is never run
    const std::string output_file = std::string(dir) + "/arp_output";

    std::printf("%10s  %26s  %26s  %15s\n", "arp output", "former way: peak, time", "now: peak, time", "now / former");
    for (const long mb : sizes_mb) {
        {
            std::ofstream out(output_file, std::ios::binary | std::ios::trunc);
            out << kFirstLine;
            const std::string other = kOtherLine;
            for (long written = 0; written < mb * 1000 * 1000; written += static_cast<long>(other.size())) out << other;
        }
        const auto options = make_hidden_launch_options();
        std::vector<Measured> former, now;
        for (int round = 0; round < kRounds; ++round) {
            former.push_back(measure([] { return former_lookup(); }));
            now.push_back(measure([&] { return discovery::get_mac_address(kAddress, *options); }));
        }
        const Measured f = median_of(former);
        const Measured n = median_of(now);
        std::printf("%7ld MB  %14.1f MB %7.3f s  %14.1f MB %7.3f s  %7.4f %7.3f   (%s)\n", mb, f.peak_kib / 1024.0,
                    f.seconds, n.peak_kib / 1024.0, n.seconds, static_cast<double>(n.peak_kib) / f.peak_kib,
                    n.seconds / f.seconds, n.mac.c_str());
    }
    std::remove(output_file.c_str());
    std::remove((std::string(dir) + "/log").c_str());
    ::rmdir(dir);
    return 0;
}
