#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

// Nothing to hide on POSIX: a child never opens a window of its own.
struct LaunchOptions::Native {};

LaunchOptions::LaunchOptions(std::chrono::milliseconds child_time_limit)
    : native_(std::make_unique<Native>()), child_time_limit_(child_time_limit) {}
LaunchOptions::~LaunchOptions() = default;

std::unique_ptr<LaunchOptions> make_hidden_launch_options(std::chrono::milliseconds child_time_limit) {
    return std::make_unique<LaunchOptions>(child_time_limit);
}

namespace {

class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool ok() const { return ok_; }
    void dup_to(int fd, int target) { ok_ = ok_ && posix_spawn_file_actions_adddup2(&actions_, fd, target) == 0; }
    void null_device(int target, int flags) {
        ok_ = ok_ && posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0) == 0;
    }
    // The child keeps only its standard descriptors, whatever else the process has open.
    void close_from(int first) { ok_ = ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, first) == 0; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// Each child leads a process group of its own, so that whatever it starts can be ended
// with it.
class SpawnAttributes {
public:
    SpawnAttributes() {
        ok_ = posix_spawnattr_init(&attributes_) == 0;
        ok_ = ok_ && posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
              posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP) == 0;
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

using Clock = std::chrono::steady_clock;

void close_quietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

enum class Outcome { Done, TimedOut, Failed };

// Reads the pipe until every writer has closed it or the deadline has passed; keeps the
// first kMaxCapturedOutput bytes.
Outcome read_until(int fd, Clock::time_point deadline, std::string& output) {
    char buffer[16384];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
        if (ready == 0) return Outcome::TimedOut;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Outcome::Failed;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t room = kMaxCapturedOutput - std::min(output.size(), kMaxCapturedOutput);
            output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        } else if (n == 0) {
            return Outcome::Done;
        } else if (errno != EINTR) {
            return Outcome::Failed;
        }
    }
}

// Reaps the child if it exits before the deadline. It sleeps on a pidfd where the kernel
// gives one; without (an old kernel, or no descriptor left) it looks again every few ms.
Outcome wait_until(pid_t pid, Clock::time_point deadline, int& exit_code) {
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    const int pidfd = -1;
#endif
    Outcome outcome = Outcome::TimedOut;
    auto nap = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) {
            exit_code = exit_code_of(status);
            outcome = Outcome::Done;
            break;
        }
        if (reaped < 0 && errno != EINTR) {
            outcome = Outcome::Failed;  // reaped elsewhere: its status is lost
            break;
        }
        const int left = milliseconds_until(deadline);
        if (left == 0) break;
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, left);
        } else {
            std::this_thread::sleep_for(std::min(nap, std::chrono::milliseconds(left)));
            nap = std::min(nap * 2, std::chrono::milliseconds(16));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return outcome;
}

constexpr auto kLongestStartPause = std::chrono::milliseconds(50);

int spawn(const std::vector<std::string>& argv, const std::vector<char*>& args, const FileActions& actions,
          const SpawnAttributes& attributes, pid_t& pid) {
    int error = ::posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environ);
    if (error == ENOENT && argv.front().find('/') == std::string::npos) {
        // arp lives in /usr/sbin, which is not on an ordinary user's search path on Debian.
        for (const char* directory : {"/usr/sbin/", "/sbin/"}) {
            const std::string program = directory + argv.front();
            error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), args.data(), environ);
            if (error != ENOENT) break;
        }
    }
    return error;
}

// Ends the child's whole process group and reaps the child. Until it is reaped its
// group ID cannot pass to anyone else, so the signal reaches only what it started.
void end_process_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const LaunchOptions& options, ChildOutput output) {
    ProcessResult result;
    if (argv.empty() || argv.front().empty()) return result;

    int pipe_fds[2] = {-1, -1};
    if (output == ChildOutput::Capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
    int& read_end = pipe_fds[0];
    int& write_end = pipe_fds[1];

    SpawnAttributes attributes;
    FileActions actions;
    actions.null_device(STDIN_FILENO, O_RDONLY);
    if (output == ChildOutput::Capture) {
        actions.dup_to(write_end, STDOUT_FILENO);
    } else {
        actions.null_device(STDOUT_FILENO, O_WRONLY);
    }
    actions.null_device(STDERR_FILENO, O_WRONLY);
    actions.close_from(STDERR_FILENO + 1);
    if (!actions.ok() || !attributes.ok()) {
        close_quietly(read_end);
        close_quietly(write_end);
        return result;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Out of processes (RLIMIT_NPROC) or memory says nothing about the address: others'
    // children end meanwhile and make room. Tried again within the time limit.
    const Clock::time_point last_try = Clock::now() + options.child_time_limit();
    pid_t pid = -1;
    int spawn_error = spawn(argv, args, actions, attributes, pid);
    for (auto pause = std::chrono::milliseconds(1);
         (spawn_error == EAGAIN || spawn_error == ENOMEM) && Clock::now() + pause < last_try;
         pause = std::min(pause * 2, kLongestStartPause)) {
        std::this_thread::sleep_for(pause);
        spawn_error = spawn(argv, args, actions, attributes, pid);
    }
    close_quietly(write_end);
    if (spawn_error != 0) {
        close_quietly(read_end);
        return result;
    }
    result.started = true;
    const Clock::time_point deadline = Clock::now() + options.child_time_limit();

    Outcome outcome = Outcome::Done;
    if (output == ChildOutput::Capture) {
        // Also ends when the child has exited but something it started holds the pipe.
        outcome = read_until(read_end, deadline, result.output);
        close_quietly(read_end);
    }
    if (outcome == Outcome::Done) {
        outcome = wait_until(pid, deadline, result.exit_code);
        if (outcome != Outcome::TimedOut) return result;
    }
    // Out of time, or reading failed: a child left running could block on a full pipe.
    end_process_group(pid);
    result.exit_code = -1;
    result.timed_out = outcome == Outcome::TimedOut;
    return result;
}

}  // namespace platform
