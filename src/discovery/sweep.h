#pragma once
// One sweep over host numbers 1..254 of a prefix, on a pool of 50 workers.

#include <chrono>
#include <functional>
#include <string>

#include "discovery/thread_pool.h"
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

// The job for one host number: ping, and for a live address the MAC text, the device
// text and the formatted line.
void check_ip(int host_number, const std::string& base, const platform::LaunchOptions& startupinfo,
              const SweepSink& sink);

// What a sweep runs on; the program uses the defaults, tests shorten or break them.
struct SweepSetup {
    ThreadStarter start_worker;  // empty: std::thread
    std::chrono::milliseconds child_time_limit = platform::kChildTimeLimit;
};

// Blocks until the sweep is done; runs on the scan task. The host numbers run on the
// workers that could be started (with none the sweep ends at once), and `sweep_done` is
// called on every path, so the scan button always comes back.
void run_network_scan(const std::string& base, const SweepSink& sink, const SweepSetup& setup = {});

}  // namespace discovery
