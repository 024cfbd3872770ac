#pragma once
// One sweep over host numbers 1..254 of a prefix, on a pool of 50 workers.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/thread_pool.h"
#include "platform/neighbours.h"
#include "platform/process.h"

namespace discovery {

constexpr int kFirstHost = 1;
constexpr int kLastHost = 254;
constexpr std::size_t kSweepWorkers = 50;

// Called on the workers; both are expected to post to the UI thread. `line_found` is
// called before the job that found the line counts as finished, so `sweep_done` always
// comes after every line of the sweep.
struct SweepSink {
    std::function<void(std::string line)> line_found;
    std::function<void()> sweep_done;
};

// Ends the device text of a host that the PC's neighbour table showed but ping did not.
inline constexpr std::string_view kNoPingMark = " (no ping)";

// How long after the last ping ended the sweep waits for neighbour entries still resolving.
inline constexpr std::chrono::milliseconds kNeighbourSettleTime{300};

// The /24 prefix "a.b.c." that a range entry's text stands for, when it reads "a.b.c",
// "a.b.c.", "a.b.c.0" or "a.b.c.0/24" (spaces around it ignored; a, b and c decimal 0 to
// 255 without leading zeros); nullopt for any other text, which the sweep then takes as
// its prefix unchanged.
std::optional<std::string> slash_24_prefix(std::string_view entry_text);

// What a sweep runs on; the program uses the defaults, tests shorten or break them.
struct SweepSetup {
    ThreadStarter start_worker;  // empty: std::thread
    std::chrono::milliseconds child_time_limit = platform::kChildTimeLimit;
    // The neighbour table and this PC's own addresses with their MACs; empty: the system's.
    std::function<std::optional<std::vector<platform::Neighbour>>()> neighbours{};
    std::function<std::vector<platform::LocalAddress>()> local_macs{};
    bool list_neighbours = true;  // false: ping alone decides (benchmarks compare the two)
    std::chrono::milliseconds neighbour_settle_time = kNeighbourSettleTime;
};

// Blocks until the sweep is done; runs on the scan task. The host numbers of the prefix
// (slash_24_prefix(base), else `base` itself) run on the workers that could be started
// (with none the sweep ends at once); an address is pinged only when is_plain_ipv4 holds
// for it. Then, for a /24 prefix, each REACHABLE entry of the neighbour table with a MAC
// that got no line gets one, its device text followed by kNoPingMark. `sweep_done` is
// called on every path, after every line, so the scan button always comes back.
void run_network_scan(const std::string& base, const SweepSink& sink, const SweepSetup& setup = {});

}  // namespace discovery
