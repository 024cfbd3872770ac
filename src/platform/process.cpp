// One child's run, the same on every system: start it (again, after short pauses, while
// the system lacks the resources), read its output up to the cap, wait for it, and at the
// time limit end it with everything it started. The system calls are in process_native.h.
#include "platform/process.h"

#include <thread>

#include "platform/process_native.h"

namespace platform {

namespace {

using native::Child;
using native::Clock;
using native::Outcome;

constexpr auto kLongestStartPause = std::chrono::milliseconds(50);

// Out of processes or memory says nothing about the program: others' children end
// meanwhile and make room. Tried again until `last_try`.
bool start_before(Child& child, Clock::time_point last_try) {
    for (auto pause = std::chrono::milliseconds(1); !child.start(); pause = std::min(pause * 2, kLongestStartPause)) {
        if (!child.refused_for_resources() || Clock::now() + pause >= last_try) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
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
    if (!start_before(child, Clock::now() + options.child_time_limit())) return result;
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
