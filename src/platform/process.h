#pragma once
// Starting child programs directly (never through a shell) and waiting for them.

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Options shared by every start of one sweep. On Windows it holds the STARTUPINFOW
// record that keeps console windows hidden; each start copies it and adds its own
// standard handles to the copy, so the shared record is only ever read.
class LaunchOptions {
public:
    LaunchOptions();
    ~LaunchOptions();
    LaunchOptions(const LaunchOptions&) = delete;
    LaunchOptions& operator=(const LaunchOptions&) = delete;

    struct Native;
    const Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

// Builds the hidden-window launch options (STARTF_USESHOWWINDOW, show-window 0 on Windows).
std::unique_ptr<LaunchOptions> make_hidden_launch_options();

enum class ChildOutput { Discard, Capture };

struct ProcessResult {
    bool started = false;  // false: the program could not be started at all
    int exit_code = -1;    // valid only when started; a child killed by a signal gives -1
    std::string output;    // captured standard output, when asked for
};

// Starts argv[0], found by name on the search path, with argv as its arguments, each
// element reaching the program as one argument. Standard input and error are the null
// device; standard output is the null device or a pipe read to its end. The child
// inherits only its own standard handles. Always waits for the child to exit.
ProcessResult run_process(const std::vector<std::string>& argv, const LaunchOptions& options,
                          ChildOutput output);

}  // namespace platform
