#pragma once
// A test LAN for Qt tests, made by tests/lab/lab.sh (see there for the node words):
//
//   corvane_lab::Lab lab({"web=198.51.100.10,tcp=80+443", "mute=198.51.100.20,drop"});
//   CORVANE_LAB_REQUIRE(lab);   // skips when no namespace can be made here, fails under CI
//   auto r = lab.exec("pc", {"ping", "-c1", "198.51.100.10"});
//
// The pc is a namespace of its own; run what the test drives there with exec() or with a
// QProcess set up by program()/arguments(). With "pc=ADDRESS/LEN,caller" the test process's
// own namespace is the pc instead, so that code under test runs in-process; that needs a
// loopback-only namespace, i.e. the test registered with NETNS. The lab goes when the Lab
// is destroyed, and if the test process dies, lab.sh's reaper tears it down.
#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

#ifndef CORVANE_LAB_SH
#error "CORVANE_LAB_SH must name tests/lab/lab.sh (corvane_add_test defines it)"
#endif

namespace corvane_lab {

inline bool under_ci() { return qgetenv("CI") == "true"; }

struct ExecResult {
    int exit_code = -1;     // the command's exit status; -1 if it was killed or did not finish
    bool finished = false; // false: still running at the time-out, then killed
    QByteArray out;
    QByteArray err;
};

// Runs a program with an argument vector (posix_spawn, no shell), capturing its output.
// Usable from any thread and without a QCoreApplication.
inline ExecResult run(const QStringList &argv, int timeout_ms = 60000)
{
    ExecResult result;
    std::vector<std::string> storage;
    for (const QString &a : argv)
        storage.push_back(a.toStdString());
    std::vector<char *> args;
    for (std::string &s : storage)
        args.push_back(s.data());
    args.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.err = "cannot start " + argv.value(0).toUtf8();
        return result;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    QByteArray *sinks[2] = {&result.out, &result.err};
    int status = 0;
    bool exited = false;
    for (;;) {
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        const bool open = fds[0].fd >= 0 || fds[1].fd >= 0;
        if (exited && !open)
            break;
        if (!exited && Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        const int n = open ? ::poll(fds, 2, exited ? 0 : 20) : (::usleep(20000), 0);
        if (n <= 0) {
            // Once the child has gone, stop at the first moment nothing is left to read: a
            // daemon it started may hold the pipes open.
            if (exited)
                break;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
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
    for (pollfd &f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    result.finished = exited;
    if (exited && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    return result;
}

class Lab {
public:
    enum class State { Up, Unavailable, Failed };

    struct Node {
        QString name;
        qint64 pid = 0;
        QString netns; // as in /proc/PID/ns/net, "net:[N]"
        QString address;
        QString mac;
    };

    // nodes: one word per node, as for `lab.sh up`. tag: a readable part of the lab's name.
    // owner: the process whose end tears the lab down (default: this one).
    explicit Lab(const QStringList &nodes, const QString &tag = QStringLiteral("lab"), qint64 owner = 0)
    {
        static std::atomic<int> serial {0};
        m_name = QStringLiteral("%1-%2-%3").arg(tag).arg(::getpid()).arg(serial++);
        QStringList argv {QStringLiteral("bash"), lab_sh(), QStringLiteral("up"), QStringLiteral("--owner"),
                          QString::number(owner > 0 ? owner : ::getpid())};
        if (!listener().isEmpty())
            argv << QStringLiteral("--listener") << listener();
        argv << m_name << nodes;
        const ExecResult r = run(argv, 180000);
        if (r.finished && r.exit_code == 0) {
            m_state = State::Up;
            return;
        }
        m_state = r.exit_code == 77 ? State::Unavailable : State::Failed;
        m_error = QStringLiteral("cannot bring up lab %1: %2").arg(m_name, QString::fromUtf8(r.err).trimmed());
        if (!r.finished)
            m_error += QStringLiteral(" (timed out)");
        down();
    }
    ~Lab() { down(); }
    Lab(const Lab &) = delete;
    Lab &operator=(const Lab &) = delete;

    bool is_up() const { return m_state == State::Up; }
    State state() const { return m_state; }
    const QString &error() const { return m_error; }
    const QString &name() const { return m_name; }

    // Runs COMMAND in NODE and waits for it.
    ExecResult exec(const QString &node, const QStringList &command, int timeout_ms = 60000) const
    {
        return run(QStringList {program()} + arguments(node, command), timeout_ms);
    }

    // For a QProcess that runs COMMAND in NODE: its PID is the command's own.
    static QString program() { return QStringLiteral("bash"); }
    QStringList arguments(const QString &node, const QStringList &command) const
    {
        return QStringList {lab_sh(), QStringLiteral("exec"), m_name, node} + command;
    }

    QList<Node> nodes() const
    {
        QList<Node> list;
        const ExecResult r = run({program(), lab_sh(), QStringLiteral("nodes"), m_name});
        for (const QByteArray &line : r.out.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 5)
                list.append({QString::fromUtf8(f[0]), f[1].toLongLong(), QString::fromUtf8(f[2]),
                             QString::fromUtf8(f[3]), QString::fromUtf8(f[4])});
        }
        return list;
    }

    // Where lab.sh keeps the lab's state; gone once the lab is down.
    QString state_dir() const
    {
        QString root = qEnvironmentVariable("CORVANE_LAB_ROOT");
        if (root.isEmpty())
            root = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
        return root + QStringLiteral("/corvane-lab.") + m_name;
    }

    bool down()
    {
        const ExecResult r = run({program(), lab_sh(), QStringLiteral("down"), m_name});
        if (m_state == State::Up)
            m_state = State::Failed;
        return r.finished && r.exit_code == 0;
    }

    static QString lab_sh() { return QStringLiteral(CORVANE_LAB_SH); }
    static QString listener()
    {
#ifdef CORVANE_LAB_LISTENER
        return QStringLiteral(CORVANE_LAB_LISTENER);
#else
        return qEnvironmentVariable("CORVANE_LAB_LISTENER");
#endif
    }

private:
    QString m_name;
    QString m_error;
    State m_state = State::Failed;
};

} // namespace corvane_lab

// In a test function: skip when no lab can be made here (not root, no user namespaces),
// fail when it should have been made or when running under CI=true.
#define CORVANE_LAB_REQUIRE(lab)                                                                  \
    do {                                                                                          \
        if (!(lab).is_up()) {                                                                      \
            if ((lab).state() == corvane_lab::Lab::State::Unavailable && !corvane_lab::under_ci()) \
                QSKIP(qPrintable((lab).error()));                                                 \
            QFAIL(qPrintable((lab).error()));                                                     \
        }                                                                                         \
    } while (false)
