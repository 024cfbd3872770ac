// The sweep engine with and without its reading of the neighbour table, side by side in the
// same run, to be run as the PC of a namespace LAN (bench/run_sweep_bench.sh sets that up):
// each round runs one sweep of each, in turns, and prints the median and best wall times,
// the difference of the medians and the lines each listed.
//   bench_neighbour_sweep PREFIX ROUNDS [before|after]   (one kind only: for counting processes)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "discovery/sweep.h"

namespace {

// The sweeps must only ever reach the lab: run_sweep_bench.sh names the machine's own
// network namespace, and the benchmark refuses to run there (or without being told).
bool in_machines_network_namespace() {
    const char* machines = std::getenv("CORVANE_MACHINE_NETNS");
    char mine[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/net", mine, sizeof mine - 1);
    return machines == nullptr || length <= 0 || std::string_view(mine) == machines;
}

struct Sweep {
    double seconds = 0;
    std::size_t lines = 0;
};

Sweep sweep(const std::string& prefix, bool list_neighbours) {
    std::mutex mutex;
    std::size_t lines = 0;
    const discovery::SweepSink sink{[&](std::string) {
                                        const std::lock_guard lock(mutex);
                                        ++lines;
                                    },
                                    [] {}};
    discovery::SweepSetup setup;
    setup.list_neighbours = list_neighbours;
    const auto start = std::chrono::steady_clock::now();
    discovery::run_network_scan(prefix, sink, setup);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), lines};
}

void report(const char* name, std::vector<Sweep> sweeps) {
    std::sort(sweeps.begin(), sweeps.end(), [](const Sweep& a, const Sweep& b) { return a.seconds < b.seconds; });
    std::printf("%s: median %.3f s, best %.3f s, worst %.3f s, %zu lines\n", name, sweeps[sweeps.size() / 2].seconds,
                sweeps.front().seconds, sweeps.back().seconds, sweeps.back().lines);
}

}  // namespace

int main(int argc, char** argv) {
    if (in_machines_network_namespace()) {
        std::fprintf(stderr,
                     "bench_neighbour_sweep: run it through bench/run_sweep_bench.sh, inside a lab namespace\n");
        return 2;
    }
    const std::string prefix = argc > 1 ? argv[1] : "198.51.100.";
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    if (argc > 3) {
        const Sweep one = sweep(prefix, std::string_view(argv[3]) == "after");
        std::printf("%s: %.3f s, %zu lines\n", argv[3], one.seconds, one.lines);
        return 0;
    }
    std::vector<Sweep> ping_only, with_table;
    for (int round = 0; round < rounds; ++round) {
        // In turns, the first of each round alternating, so that neither always runs on a
        // table the other has just filled.
        const bool table_first = round % 2 == 1;
        if (table_first) with_table.push_back(sweep(prefix, true));
        ping_only.push_back(sweep(prefix, false));
        if (!table_first) with_table.push_back(sweep(prefix, true));
    }
    report("ping only (before)", ping_only);
    report("ping, then the neighbour table (after)", with_table);
    std::sort(ping_only.begin(), ping_only.end(), [](const Sweep& a, const Sweep& b) { return a.seconds < b.seconds; });
    std::sort(with_table.begin(), with_table.end(),
              [](const Sweep& a, const Sweep& b) { return a.seconds < b.seconds; });
    std::printf("the neighbour table adds: %+.3f s (medians)\n",
                with_table[with_table.size() / 2].seconds - ping_only[ping_only.size() / 2].seconds);
    return 0;
}
