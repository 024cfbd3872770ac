#pragma once
// Starting child programs directly (never through a shell) and waiting for them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A child still running this long after its start is ended, with everything it started,
// and counts as failed: far above ping's 60 ms wait and any arp, so only a hung child
// ever reaches it.
inline constexpr std::chrono::milliseconds kChildTimeLimit = std::chrono::seconds(30);

// At most this much of a child's standard output is kept; the rest is read and thrown
// away, so that the child can finish writing and exit. Far above any arp table.
inline constexpr std::size_t kMaxCapturedOutput = 1024 * 1024;

// A start refused for want of processes or memory is tried again until this long after the
// first refusal since a child of the same options last started: while others' children
// start and end there is room to wait for, but a sweep in which no child can start at all
// gives up after this long in all, not after each start's own time limit.
inline constexpr std::chrono::milliseconds kRefusedStartRetryTime = std::chrono::seconds(1);

// Options shared by every start of one sweep, made on the sweep's stack and only read
// afterwards: the time limit on each child and, for Windows, the fields of the STARTUPINFOW
// record that keep console windows hidden (STARTF_USESHOWWINDOW in the flags, show-window
// 0). Each start makes its own record from them and adds its own standard handles. They
// point to the record of refused starts that all their starts share (thread-safe), and
// copies share it too.
class LaunchOptions {
public:
    explicit LaunchOptions(std::chrono::milliseconds child_time_limit = kChildTimeLimit);

    std::chrono::milliseconds child_time_limit() const { return child_time_limit_; }
    std::uint32_t startup_flags() const { return 0x00000001; }  // STARTF_USESHOWWINDOW
    std::uint16_t show_window() const { return 0; }             // SW_HIDE

    struct RefusedStarts;
    RefusedStarts& refused_starts() const { return *refused_starts_; }

private:
    std::chrono::milliseconds child_time_limit_;
    std::shared_ptr<RefusedStarts> refused_starts_;
};

enum class ChildOutput { Discard, Capture };

struct ProcessResult {
    bool started = false;    // false: the program could not be started at all
    int exit_code = -1;      // valid only when started; a child killed by a signal gives -1
    bool timed_out = false;  // ended at the time limit (exit_code is then -1)
    std::string output;      // captured standard output (its first kMaxCapturedOutput bytes)
};

// Starts argv[0] with argv as its arguments, each element reaching the program as one
// argument. A name without a folder is a system program: on POSIX it is looked for on the
// search path (then /usr/sbin and /sbin); on Windows only in the system folder
// (system_program_path), never beside this program or in the current folder, where anyone
// may have put a program of that name. Standard input and error are the null device;
// standard output is the null device or a pipe read to its end. The child inherits only
// its own standard handles. A start the system refuses for want of processes or memory is
// tried again after short pauses, within kRefusedStartRetryTime of the first refusal since
// a child of the same options last started (and the time limit). Always waits for the
// child to exit, but no longer than that limit from its start: then the child and
// everything it started (its process group on POSIX, its job on Windows) are ended, also
// when the child has exited and only something it started still holds the output pipe
// open.
ProcessResult run_process(const std::vector<std::string>& argv, const LaunchOptions& options, ChildOutput output);

#ifdef _WIN32
// The full path (UTF-8) of the system program `name` ("ping", "mstsc.exe") in the system
// folder, GetSystemDirectoryW(), ".exe" added to a name without an extension; empty when
// the folder cannot be read.
std::string system_program_path(std::string_view name);

// For tests only: system programs are taken from `folder` (UTF-8) from now on, or again
// from the system folder when it is empty; gives the folder set before. Set it while no
// program is being started.
std::string set_system_folder_for_tests(std::string folder);
#endif

}  // namespace platform
