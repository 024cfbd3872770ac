// POSIX process creation: posix_spawn with file actions, each child leading a process group
// of its own; a pidfd to sleep on while waiting.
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

#include "platform/internal/process_native.h"

extern char** environ;

namespace platform::native {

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

void close_quietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int poll_milliseconds(Clock::time_point deadline) { return static_cast<int>(milliseconds_until(deadline, INT_MAX)); }

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

struct Child::State {
    explicit State(const std::vector<std::string>& program_argv) : argv(program_argv) {}
    const std::vector<std::string>& argv;
    std::vector<char*> args;
    FileActions actions;
    SpawnAttributes attributes;
    int read_end = -1;
    int write_end = -1;
    bool ready = false;
    int spawn_error = 0;
    pid_t pid = -1;
    bool reaped_or_lost = false;  // its group ID is no longer this child's to signal
};

Child::Child(const std::vector<std::string>& argv, const LaunchOptions&, ChildOutput output)
    : state_(std::make_unique<State>(argv)) {
    State& s = *state_;
    if (argv.empty() || argv.front().empty()) return;
    int pipe_fds[2] = {-1, -1};
    if (output == ChildOutput::Capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    s.read_end = pipe_fds[0];
    s.write_end = pipe_fds[1];
    s.actions.null_device(STDIN_FILENO, O_RDONLY);
    if (output == ChildOutput::Capture) {
        s.actions.dup_to(s.write_end, STDOUT_FILENO);
    } else {
        s.actions.null_device(STDOUT_FILENO, O_WRONLY);
    }
    s.actions.null_device(STDERR_FILENO, O_WRONLY);
    s.actions.close_from(STDERR_FILENO + 1);
    for (const std::string& arg : argv) s.args.push_back(const_cast<char*>(arg.c_str()));
    s.args.push_back(nullptr);
    s.ready = s.actions.ok() && s.attributes.ok();
}

Child::~Child() {
    close_quietly(state_->read_end);
    close_quietly(state_->write_end);
}

bool Child::ready() const { return state_->ready; }

bool Child::start() {
    State& s = *state_;
    s.spawn_error = ::posix_spawnp(&s.pid, s.args[0], s.actions.get(), s.attributes.get(), s.args.data(), environ);
    if (s.spawn_error == ENOENT && s.argv.front().find('/') == std::string::npos) {
        // arp lives in /usr/sbin, which is not on an ordinary user's search path on Debian.
        for (const char* directory : {"/usr/sbin/", "/sbin/"}) {
            const std::string program = directory + s.argv.front();
            s.spawn_error =
                ::posix_spawn(&s.pid, program.c_str(), s.actions.get(), s.attributes.get(), s.args.data(), environ);
            if (s.spawn_error != ENOENT) break;
        }
    }
    if (s.spawn_error != 0) return false;
    close_quietly(s.write_end);  // the child's copy is the only writer now
    return true;
}

bool Child::refused_for_resources() const { return state_->spawn_error == EAGAIN || state_->spawn_error == ENOMEM; }

Outcome Child::read(char* buffer, std::size_t size, Clock::time_point deadline, std::size_t& got) {
    got = 0;
    const int fd = state_->read_end;
    if (fd < 0) return Outcome::Done;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, poll_milliseconds(deadline));
        if (ready == 0) return Outcome::TimedOut;
        const ssize_t n = ready > 0 ? ::read(fd, buffer, size) : -1;
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return Outcome::Done;
        }
        if (errno != EINTR) return Outcome::Failed;
    }
}

void Child::close_output() { close_quietly(state_->read_end); }

// It sleeps on a pidfd where the kernel gives one; without (an old kernel, or no
// descriptor left) it looks again every few ms.
Outcome Child::wait(Clock::time_point deadline, int& exit_code) {
    State& s = *state_;
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0));
#else
    const int pidfd = -1;
#endif
    Outcome outcome = Outcome::TimedOut;
    auto nap = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(s.pid, &status, WNOHANG);
        if (reaped == s.pid || (reaped < 0 && errno != EINTR)) {
            // Else reaped elsewhere: its status is lost.
            outcome = reaped == s.pid ? Outcome::Done : Outcome::Failed;
            if (reaped == s.pid) exit_code = exit_code_of(status);
            s.reaped_or_lost = true;
            break;
        }
        const int left = poll_milliseconds(deadline);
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

// Until the child is reaped its group ID cannot pass to anyone else, so the signal reaches
// only what it started.
void Child::end_tree() {
    State& s = *state_;
    if (s.reaped_or_lost) return;
    ::kill(-s.pid, SIGKILL);
    int status = 0;
    while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
    s.reaped_or_lost = true;
}

}  // namespace platform::native
