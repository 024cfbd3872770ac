#include "discovery/sweep.h"

#include "discovery/host_probes.h"
#include "discovery/result_list.h"

namespace discovery {

namespace {

bool answers_ping(const std::string& address, const platform::LaunchOptions& startupinfo) {
    if (!safe_as_argument(address)) return false;
    const platform::ProcessResult ping =
        platform::run_process(ping_command(address), startupinfo, platform::ChildOutput::Discard);
    return ping.started && ping.exit_code == 0;
}

class SweepDoneGuard {
public:
    explicit SweepDoneGuard(const SweepSink& sink) : sink_(sink) {}
    SweepDoneGuard(const SweepDoneGuard&) = delete;
    SweepDoneGuard& operator=(const SweepDoneGuard&) = delete;
    ~SweepDoneGuard() {
        try {
            if (sink_.sweep_done) sink_.sweep_done();
        } catch (...) {
            // Nowhere to report it; the scan task ends all the same.
        }
    }

private:
    const SweepSink& sink_;
};

}  // namespace

void check_ip(int host_number, const std::string& base, const platform::LaunchOptions& startupinfo,
              const SweepSink& sink) {
    try {
        const std::string ip = base + std::to_string(host_number);
        if (!answers_ping(ip, startupinfo)) return;
        const std::string mac = get_mac_address(ip, startupinfo);
        const std::string device = identify_device(ip);
        sink.line_found(format_result_line(ip, mac, device));
    } catch (...) {
        // This host number yields no line; the others go on.
    }
}

void run_network_scan(const std::string& base, const SweepSink& sink, const SweepSetup& setup) {
    // Destroyed last, after the pool has joined its workers: the done post follows every
    // line, and nothing that fails on the way can skip it.
    const SweepDoneGuard done(sink);
    const platform::LaunchOptions startupinfo(setup.child_time_limit);
    ThreadPool pool(kSweepWorkers, setup.start_worker);
    if (pool.size() == 0) return;
    for (int host = kFirstHost; host <= kLastHost; ++host) {
        pool.submit([host, &base, &startupinfo, &sink] { check_ip(host, base, startupinfo, sink); });
    }
    pool.wait_idle();
}

}  // namespace discovery
