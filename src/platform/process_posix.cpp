#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

// Nothing to hide on POSIX: a child never opens a window of its own.
struct LaunchOptions::Native {};

LaunchOptions::LaunchOptions() : native_(std::make_unique<Native>()) {}
LaunchOptions::~LaunchOptions() = default;

std::unique_ptr<LaunchOptions> make_hidden_launch_options() { return std::make_unique<LaunchOptions>(); }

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

void close_quietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const LaunchOptions&, ChildOutput output) {
    ProcessResult result;
    if (argv.empty() || argv.front().empty()) return result;

    int pipe_fds[2] = {-1, -1};
    if (output == ChildOutput::Capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
    int& read_end = pipe_fds[0];
    int& write_end = pipe_fds[1];

    FileActions actions;
    actions.null_device(STDIN_FILENO, O_RDONLY);
    if (output == ChildOutput::Capture) {
        actions.dup_to(write_end, STDOUT_FILENO);
    } else {
        actions.null_device(STDOUT_FILENO, O_WRONLY);
    }
    actions.null_device(STDERR_FILENO, O_WRONLY);
    actions.close_from(STDERR_FILENO + 1);
    if (!actions.ok()) {
        close_quietly(read_end);
        close_quietly(write_end);
        return result;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int spawn_error = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    if (spawn_error == ENOENT && argv.front().find('/') == std::string::npos) {
        // arp lives in /usr/sbin, which is not on an ordinary user's search path on Debian.
        for (const char* directory : {"/usr/sbin/", "/sbin/"}) {
            const std::string program = directory + argv.front();
            spawn_error = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, args.data(), environ);
            if (spawn_error != ENOENT) break;
        }
    }
    close_quietly(write_end);
    if (spawn_error != 0) {
        close_quietly(read_end);
        return result;
    }
    result.started = true;

    if (output == ChildOutput::Capture) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(read_end, buffer, sizeof buffer);
            if (n > 0) {
                result.output.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                // Reading failed: end the child rather than leave it blocked on a full pipe.
                ::kill(pid, SIGKILL);
                break;
            }
        }
        close_quietly(read_end);
    }
    result.exit_code = wait_for(pid);
    return result;
}

}  // namespace platform
