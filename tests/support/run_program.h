#pragma once
// The one way tests start a helper program of their own (ip, openssl, bash lab.sh ...) and
// wait for it: an argument vector (no shell), standard input from /dev/null, its output
// captured, and killed at a time limit. Usable from any thread and without a
// QCoreApplication.
//
// posix_spawn rather than QProcess: Qt's vfork-style start leaves ThreadSanitizer treating
// the test as forked, after which it refuses to start threads.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

struct ProgramRun {
    int exit_code = -1;     // the program's exit status; -1 if it was killed or did not finish
    bool finished = false;  // false: still running at the time limit, then killed
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return finished && exit_code == 0; }
};

// argv[0] is looked for on PATH.
inline ProgramRun run_program(const QStringList& argv, int timeout_ms = 60000) {
    ProgramRun result;
    std::vector<std::string> storage;
    for (const QString& a : argv) storage.push_back(a.toStdString());
    std::vector<char*> args;
    for (std::string& s : storage) args.push_back(s.data());
    args.push_back(nullptr);
    if (storage.empty()) return result;

    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        result.err = "cannot start " + argv.value(0).toUtf8();
        return result;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&result.out, &result.err};
    int status = 0;
    bool exited = false;
    for (;;) {
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
        const bool open = fds[0].fd >= 0 || fds[1].fd >= 0;
        if (exited && !open) break;
        if (!exited && Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        const int n = open ? ::poll(fds, 2, exited ? 0 : 20) : (::usleep(20000), 0);
        if (n <= 0) {
            // Once the program has gone, stop at the first moment nothing is left to read: a
            // daemon it started may hold the pipes open.
            if (exited) break;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<qsizetype>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    result.finished = exited;
    if (exited && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}
