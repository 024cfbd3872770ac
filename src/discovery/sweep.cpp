#include "discovery/sweep.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <thread>

#include "discovery/host_probes.h"
#include "discovery/result_list.h"

namespace discovery {

namespace {

using Clock = std::chrono::steady_clock;

bool answers_ping(const std::string& address, const platform::LaunchOptions& startupinfo) {
    if (!is_plain_ipv4(address)) return false;
#ifdef _WIN32
    // Windows' ping also exits 0 on some lines that are no reply: only a reply line counts.
    const platform::ProcessResult ping =
        platform::run_process(ping_command(address), startupinfo, platform::ChildOutput::Capture);
    return ping.started && ping.exit_code == 0 && ping_output_shows_reply(ping.output, address);
#else
    // iputils' ping exits 0 only on a reply.
    const platform::ProcessResult ping =
        platform::run_process(ping_command(address), startupinfo, platform::ChildOutput::Discard);
    return ping.started && ping.exit_code == 0;
#endif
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

// What the workers of one sweep tell its scan task: which host numbers got a line, and
// when the last ping ended. Read only after the pool is idle.
struct SweepRecord {
    std::array<std::atomic<bool>, kLastHost + 1> listed{};
    std::atomic<Clock::rep> last_ping_end{Clock::now().time_since_epoch().count()};

    void ping_ended() {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        Clock::rep seen = last_ping_end.load();
        while (seen < now && !last_ping_end.compare_exchange_weak(seen, now)) {
        }
    }
};

struct Sweep {
    const std::string& base;
    const platform::LaunchOptions& startupinfo;
    const SweepSink& sink;
    const std::map<std::string, std::string>& own_macs;
    SweepRecord& record;
};

void check_ip(int host_number, const Sweep& sweep) {
    try {
        const std::string ip = sweep.base + std::to_string(host_number);
        const bool live = answers_ping(ip, sweep.startupinfo);
        sweep.record.ping_ended();
        if (!live) return;
        // No neighbour table holds the PC itself: its own line takes its interface's MAC.
        const auto own = sweep.own_macs.find(ip);
        const std::string mac = own != sweep.own_macs.end() ? own->second : get_mac_address(ip, sweep.startupinfo);
        const std::string device = identify_device(ip);
        sweep.sink.line_found(format_result_line(ip, mac, device));
        sweep.record.listed[static_cast<std::size_t>(host_number)] = true;
    } catch (...) {
        // This host number yields no line; the others go on.
    }
}

bool is_octet(std::string_view text) {
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

// The host number of `address` in the /24 `prefix`, or 0 when it is not one of 1 to 254.
int host_number_in(std::string_view address, std::string_view prefix) {
    if (!address.starts_with(prefix)) return 0;
    const std::string_view rest = address.substr(prefix.size());
    if (!is_octet(rest)) return 0;
    const int host = std::stoi(std::string(rest));
    return host >= kFirstHost && host <= kLastHost ? host : 0;
}

bool still_resolving(const std::vector<platform::Neighbour>& table, std::string_view prefix) {
    return std::any_of(table.begin(), table.end(), [prefix](const platform::Neighbour& entry) {
        return (entry.state == platform::NeighbourState::incomplete ||
                entry.state == platform::NeighbourState::probe) &&
               host_number_in(entry.address, prefix) != 0;
    });
}

// A line for each host that the neighbour table shows REACHABLE with a MAC and ping did not
// list, probed on the sweep's workers like the others. While entries of the prefix are still
// resolving the table is read again, until the settle time after the last ping has passed;
// a host found reachable meanwhile is probed at once, so that the probes overlap the wait.
void list_neighbours(const std::string& prefix, const SweepSink& sink, const SweepSetup& setup,
                     const SweepRecord& record, ThreadPool& pool) {
    const auto read = setup.neighbours ? setup.neighbours : [] { return platform::ipv4_neighbours(); };
    const Clock::time_point deadline =
        Clock::time_point(Clock::duration(record.last_ping_end.load())) + setup.neighbour_settle_time;
    std::array<bool, kLastHost + 1> taken{};
    for (;;) {
        const std::optional<std::vector<platform::Neighbour>> table = read();
        if (!table) break;  // nothing more added, nothing said
        for (const platform::Neighbour& entry : *table) {
            const int host = host_number_in(entry.address, prefix);
            if (host == 0 || entry.state != platform::NeighbourState::reachable || entry.mac.empty()) continue;
            const auto index = static_cast<std::size_t>(host);
            if (record.listed[index].load() || taken[index]) continue;
            taken[index] = true;
            pool.submit([address = entry.address, mac = entry.mac, &sink] {
                try {
                    const std::string device = identify_device(address) + std::string(kNoPingMark);
                    sink.line_found(format_result_line(address, mac, device));
                } catch (...) {
                    // This host yields no line; the others go on.
                }
            });
        }
        const Clock::time_point now = Clock::now();
        if (!still_resolving(*table, prefix) || now >= deadline) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
    }
    pool.wait_idle();
}

}  // namespace

std::optional<std::string> slash_24_prefix(std::string_view entry_text) {
    std::string_view text = entry_text;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const bool slash_24 = text.ends_with("/24");
    if (slash_24) text.remove_suffix(3);
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    const bool form = slash_24 ? parts.size() == 4 && parts[3] == "0"
                               : parts.size() == 3 || (parts.size() == 4 && (parts[3].empty() || parts[3] == "0"));
    if (!form || !is_octet(parts[0]) || !is_octet(parts[1]) || !is_octet(parts[2])) return std::nullopt;
    return std::string(parts[0]) + "." + std::string(parts[1]) + "." + std::string(parts[2]) + ".";
}

void run_network_scan(const std::string& base, const SweepSink& sink, const SweepSetup& setup) {
    // Destroyed last, after the pool has joined its workers: the done post follows every
    // line, and nothing that fails on the way can skip it.
    const SweepDoneGuard done(sink);
    const std::optional<std::string> slash_24 = slash_24_prefix(base);
    const std::string prefix = slash_24.value_or(base);
    const platform::LaunchOptions startupinfo(setup.child_time_limit);
    std::map<std::string, std::string> own_macs;
    try {
        for (auto& local : setup.local_macs ? setup.local_macs() : platform::local_ipv4_macs())
            own_macs.emplace(std::move(local.address), std::move(local.mac));
    } catch (...) {
        own_macs.clear();  // the PC's own line then reads as arp gives it
    }
    SweepRecord record;
    const Sweep sweep{prefix, startupinfo, sink, own_macs, record};
    ThreadPool pool(kSweepWorkers, setup.start_worker);
    if (pool.size() == 0) return;
    for (int host = kFirstHost; host <= kLastHost; ++host) {
        pool.submit([host, &sweep] { check_ip(host, sweep); });
    }
    pool.wait_idle();
    if (setup.list_neighbours && slash_24) {
        try {
            list_neighbours(prefix, sink, setup, record, pool);
        } catch (...) {
            // What the table would have added is lost; the button still comes back.
        }
    }
}

}  // namespace discovery
