// One child's run, the same on every system: start it (again, after short pauses, while
// the system lacks the resources), read its output up to the cap, wait for it, and at the
// time limit end it with everything it started. The system calls are in process_native.h.
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/internal/process_native.h"

namespace platform {

using native::Child;
using native::Clock;
using native::Outcome;

// When the starts of one set of options were first refused since one of them last
// succeeded; kNone while the last start succeeded.
struct LaunchOptions::RefusedStarts {
    static constexpr Clock::rep kNone = 0;
    std::atomic<Clock::rep> first_refusal{kNone};

    Clock::time_point refused() {
        Clock::rep first = kNone;
        const Clock::rep now = std::max<Clock::rep>(Clock::now().time_since_epoch().count(), kNone + 1);
        if (first_refusal.compare_exchange_strong(first, now)) first = now;
        return Clock::time_point(Clock::duration(first));
    }
    void started() {
        if (first_refusal.load(std::memory_order_relaxed) != kNone) first_refusal.store(kNone);
    }
};

LaunchOptions::LaunchOptions(std::chrono::milliseconds child_time_limit)
    : child_time_limit_(child_time_limit), refused_starts_(std::make_shared<RefusedStarts>()) {}

namespace {

constexpr auto kLongestStartPause = std::chrono::milliseconds(50);

// Out of processes or memory says nothing about the program: others' children end
// meanwhile and make room. Tried again until `limit`, and while the options' starts have
// been refused for less than kRefusedStartRetryTime: a child that starts elsewhere meanwhile
// begins the count again.
bool start_before(Child& child, LaunchOptions::RefusedStarts& refused, Clock::time_point limit) {
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, kLongestStartPause)) {
        if (child.start()) {
            refused.started();
            return true;
        }
        if (!child.refused_for_resources()) return false;
        const Clock::time_point last_try = std::min(limit, refused.refused() + kRefusedStartRetryTime);
        if (Clock::now() + pause >= last_try) return false;
        std::this_thread::sleep_for(pause);
    }
}

// Reads until every writer has closed the pipe or the deadline has passed; keeps the
// first kMaxCapturedOutput bytes and reads the rest away, so that the child can finish.
Outcome read_until(Child& child, Clock::time_point deadline, std::string& output) {
    char buffer[16384];
    for (;;) {
        std::size_t got = 0;
        const Outcome outcome = child.read(buffer, sizeof buffer, deadline, got);
        if (outcome != Outcome::Done || got == 0) return outcome;
        const std::size_t room = kMaxCapturedOutput - std::min(output.size(), kMaxCapturedOutput);
        output.append(buffer, std::min(room, got));
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const LaunchOptions& options, ChildOutput output) {
    ProcessResult result;
    Child child(argv, options, output);
    if (!child.ready()) return result;
    if (!start_before(child, options.refused_starts(), Clock::now() + options.child_time_limit())) return result;
    result.started = true;
    const Clock::time_point deadline = Clock::now() + options.child_time_limit();

    // Also ends when the child has exited but something it started holds the pipe.
    Outcome outcome = read_until(child, deadline, result.output);
    child.close_output();
    if (outcome == Outcome::Done) {
        outcome = child.wait(deadline, result.exit_code);
        if (outcome == Outcome::Done) return result;
    }
    // Out of time, or reading or waiting failed: a child left running could block on a
    // full pipe.
    child.end_tree();
    result.exit_code = -1;
    result.timed_out = outcome == Outcome::TimedOut;
    return result;
}

}  // namespace platform
