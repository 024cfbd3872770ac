// What the built-in IEEE vendor table costs, each beside its baseline, interleaved in the same
// run, with their ratio:
//  - one lookup, beside one that stops before the table (a locally administered MAC);
//  - a program's start and exit, its peak resident size (the program's own, which it reports)
//    and its file size, built with the table (mac_vendor_probe) beside the same program built
//    with an empty table (mac_vendor_probe_without), each run idle and with a /24's worth of
//    lookups.
// Usage: bench_mac_vendor   (a Release build gives numbers worth comparing)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <spawn.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "discovery/mac_vendor.h"
#include "discovery/mac_vendor_table.h"

extern char** environ;

namespace {

namespace table = discovery::mac_vendor_table;

constexpr int kRounds = 21;
constexpr int kStarts = 101;

std::string mac_text(std::uint64_t bits, char separator) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X%c%02X%c%02X%c%02X%c%02X%c%02X", unsigned(bits >> 40 & 0xFF), separator,
                  unsigned(bits >> 32 & 0xFF), separator, unsigned(bits >> 24 & 0xFF), separator,
                  unsigned(bits >> 16 & 0xFF), separator, unsigned(bits >> 8 & 0xFF), separator, unsigned(bits & 0xFF));
    return text;
}

// MACs of assigned blocks of each registry and unassigned ones, in random order.
std::vector<std::string> sample_macs(std::size_t count, std::mt19937_64& random) {
    std::vector<std::string> macs;
    const auto pick = [&](const std::uint64_t* entries, std::size_t size, unsigned prefix_bits) {
        const std::uint64_t prefix = entries[random() % size] >> table::kOffsetBits;
        const std::uint64_t rest = random() & ((std::uint64_t{1} << (48 - prefix_bits)) - 1);
        return (prefix << (48 - prefix_bits)) | rest;
    };
    while (macs.size() < count) {
        switch (macs.size() % 4) {
        case 0: macs.push_back(mac_text(pick(table::kMaL, table::kMaLCount, 24), '-')); break;
        case 1: macs.push_back(mac_text(pick(table::kMaM, table::kMaMCount, 28), ':')); break;
        case 2: macs.push_back(mac_text(pick(table::kMaS, table::kMaSCount, 36), '-')); break;
        default: macs.push_back(mac_text(random() & 0xFCFFFFFFFFFF, ':')); break;  // globally unique, mostly unassigned
        }
    }
    std::shuffle(macs.begin(), macs.end(), random);
    return macs;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds per lookup over `macs`, one round's worth.
double lookup_ns(const std::vector<std::string>& macs) {
    std::size_t named = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 100; ++pass) {
        for (const std::string& mac : macs) named += discovery::lookup_mac_vendor(mac).name.size();
    }
    const double elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (named == 1) std::puts("");  // keeps the lookups
    return elapsed / (100.0 * static_cast<double>(macs.size()));
}

// Median nanoseconds per lookup of `macs` and of `baseline`, their rounds taken in turn.
std::pair<double, double> lookup_ns_beside(const std::vector<std::string>& macs,
                                           const std::vector<std::string>& baseline) {
    std::vector<double> ns, baseline_ns;
    for (int round = 0; round < kRounds; ++round) {
        ns.push_back(lookup_ns(macs));
        baseline_ns.push_back(lookup_ns(baseline));
    }
    return {median(ns), median(baseline_ns)};
}

struct Start {
    double ms = 0;
    long peak_kib = 0;
};

// Starts `program` with `args` and waits for it: milliseconds from spawn to exit, or with
// --peak first, the peak resident size it reports of itself.
double run_once(const char* program, const std::vector<std::string>& args, bool peak) {
    std::vector<char*> argv{const_cast<char*>(program)};
    if (peak) argv.push_back(const_cast<char*>("--peak"));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (peak) {
        if (::pipe(fds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::string report;
    if (peak) {
        ::close(fds[1]);
        char buffer[64];
        for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
        ::close(fds[0]);
    }
    if (spawned != 0) return -1;
    ::waitpid(pid, nullptr, 0);
    if (peak) return std::atof(report.c_str());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Median start-to-exit time and peak resident size of `program` and of `baseline`, their
// runs taken in turn.
std::pair<Start, Start> start_beside(const char* program, const char* baseline, const std::vector<std::string>& args) {
    std::vector<double> ms, kib, baseline_ms, baseline_kib;
    for (int run = 0; run < kStarts; ++run) {
        ms.push_back(run_once(program, args, false));
        baseline_ms.push_back(run_once(baseline, args, false));
        kib.push_back(run_once(program, args, true));
        baseline_kib.push_back(run_once(baseline, args, true));
    }
    return {{median(ms), static_cast<long>(median(kib))},
            {median(baseline_ms), static_cast<long>(median(baseline_kib))}};
}

long file_kib(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 ? static_cast<long>(info.st_size / 1024) : -1;
}

}  // namespace

int main() {
    std::mt19937_64 random(18);
    std::printf("ieee-data %.*s: %zu MA-L, %zu MA-M, %zu MA-S entries, %zu bytes of names\n",
                int(table::kDataVersion.size()), table::kDataVersion.data(), table::kMaLCount, table::kMaMCount,
                table::kMaSCount, table::kNamesSize);
    std::printf(
        "table in the program: %.1f KiB (entries %.1f KiB, names %.1f KiB)\n\n",
        (8.0 * double(table::kMaLCount + table::kMaMCount + table::kMaSCount) + double(table::kNamesSize)) / 1024,
        8.0 * double(table::kMaLCount + table::kMaMCount + table::kMaSCount) / 1024, double(table::kNamesSize) / 1024);

    const std::vector<std::string> macs = sample_macs(4096, random);
    std::vector<std::string> private_macs;
    for (std::string mac : macs) {
        mac[1] = "2367ABEF"[mac[1] % 8];  // second hex digit with bit 0x02 set
        private_macs.push_back(mac);
    }
    const auto [lookup, stopping] = lookup_ns_beside(macs, private_macs);
    std::printf("lookup of a MAC: %.1f ns; stopping before the table: %.1f ns; ratio %.2f\n\n", lookup, stopping,
                lookup / stopping);

    const std::vector<std::string> lan(macs.begin(), macs.begin() + 254);
    std::printf("%-34s %12s %14s %10s\n", "program", "start+exit", "peak resident", "file");
    for (const auto& [label, args] : {std::pair{"idle", std::vector<std::string>{}}, std::pair{"254 lookups", lan}}) {
        const auto [with, without] = start_beside(CORVANE_PROBE_WITH_TABLE, CORVANE_PROBE_WITHOUT_TABLE, args);
        const long with_kib = file_kib(CORVANE_PROBE_WITH_TABLE);
        const long without_kib = file_kib(CORVANE_PROBE_WITHOUT_TABLE);
        std::printf("%-34s %9.3f ms %10ld KiB %6ld KiB\n", (std::string("with the table, ") + label).c_str(), with.ms,
                    with.peak_kib, with_kib);
        std::printf("%-34s %9.3f ms %10ld KiB %6ld KiB\n", (std::string("with an empty table, ") + label).c_str(),
                    without.ms, without.peak_kib, without_kib);
        std::printf("%-34s %12.2f %14.2f %10.2f\n", "  ratio", with.ms / without.ms,
                    static_cast<double>(with.peak_kib) / static_cast<double>(without.peak_kib),
                    static_cast<double>(with_kib) / static_cast<double>(without_kib));
    }
    return 0;
}
