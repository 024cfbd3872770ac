#pragma once
// What run_process (process.cpp) asks of the system for one child: prepare its start,
// start it, read its output, wait for it and end it with everything it started.
// process_posix.cpp and process_win.cpp hold the system calls.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform::native {

using Clock = std::chrono::steady_clock;

enum class Outcome { Done, TimedOut, Failed };

// Whole milliseconds from now until `deadline`, rounded up, between 0 and `most`.
inline long long milliseconds_until(Clock::time_point deadline, long long most) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return std::clamp<long long>(left, 0, most);
}

class Child {
public:
    // Makes what every start of `argv` needs: its output pipe and standard handles.
    Child(const std::vector<std::string>& argv, const LaunchOptions& options, ChildOutput output);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool ready() const;  // false: it can never start
    // One attempt; true once the child runs.
    bool start();
    // Whether the last attempt was refused for want of processes or memory.
    bool refused_for_resources() const;
    // One read of the output, waiting no longer than `deadline`: Done with `got` > 0 for
    // data, Done with `got` 0 at the end of the pipe (at once without one).
    Outcome read(char* buffer, std::size_t size, Clock::time_point deadline, std::size_t& got);
    void close_output();
    // Reaps the child if it exits before `deadline`.
    Outcome wait(Clock::time_point deadline, int& exit_code);
    // Ends the child and everything it started, and waits for it.
    void end_tree();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::native
