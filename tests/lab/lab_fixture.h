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
#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

#include <unistd.h>

#include <atomic>

#include "support/run_program.h"

#if !defined(CORVANE_LAB_SH) || !defined(CORVANE_LAB_LISTENER) || !defined(CORVANE_LAB_ECHO)
#error \
    "CORVANE_LAB_SH, CORVANE_LAB_LISTENER and CORVANE_LAB_ECHO name lab.sh, lab_listener and lab_echo: link the test with corvane_lab"
#endif

namespace corvane_lab {

inline bool under_ci() { return qgetenv("CI") == "true"; }

class Lab {
public:
    enum class State { Up, Unavailable, Failed };

    struct Node {
        QString name;
        qint64 pid = 0;
        QString netns;  // as in /proc/PID/ns/net, "net:[N]"
        QString address;
        QString mac;
    };

    // nodes: one word per node, as for `lab.sh up`. tag: a readable part of the lab's name.
    // owner: the process whose end tears the lab down (default: this one).
    explicit Lab(const QStringList& nodes, const QString& tag = QStringLiteral("lab"), qint64 owner = 0) {
        static std::atomic<int> serial{0};
        m_name = QStringLiteral("%1-%2-%3").arg(tag).arg(::getpid()).arg(serial++);
        QStringList argv{QStringLiteral("bash"),
                         lab_sh(),
                         QStringLiteral("up"),
                         QStringLiteral("--owner"),
                         QString::number(owner > 0 ? owner : ::getpid()),
                         QStringLiteral("--listener"),
                         listener(),
                         QStringLiteral("--echo"),
                         echo()};
        argv << m_name << nodes;
        const ProgramRun r = run_program(argv, 180000);
        if (r.finished && r.exit_code == 0) {
            m_state = State::Up;
            return;
        }
        m_state = r.exit_code == 77 ? State::Unavailable : State::Failed;
        m_error = QStringLiteral("cannot bring up lab %1: %2").arg(m_name, QString::fromUtf8(r.err).trimmed());
        if (!r.finished) m_error += QStringLiteral(" (timed out)");
        down();
    }
    ~Lab() { down(); }
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    bool is_up() const { return m_state == State::Up; }
    State state() const { return m_state; }
    const QString& error() const { return m_error; }
    const QString& name() const { return m_name; }

    // Runs COMMAND in NODE and waits for it.
    ProgramRun exec(const QString& node, const QStringList& command, int timeout_ms = 60000) const {
        return run_program(QStringList{program()} + arguments(node, command), timeout_ms);
    }

    // For a QProcess that runs COMMAND in NODE: its PID is the command's own.
    static QString program() { return QStringLiteral("bash"); }
    QStringList arguments(const QString& node, const QStringList& command) const {
        return QStringList{lab_sh(), QStringLiteral("exec"), m_name, node} + command;
    }

    QList<Node> nodes() const {
        QList<Node> list;
        const ProgramRun r = run_program({program(), lab_sh(), QStringLiteral("nodes"), m_name});
        for (const QByteArray& line : r.out.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 5)
                list.append({QString::fromUtf8(f[0]), f[1].toLongLong(), QString::fromUtf8(f[2]),
                             QString::fromUtf8(f[3]), QString::fromUtf8(f[4])});
        }
        return list;
    }

    // Where lab.sh keeps the lab's state; gone once the lab is down.
    QString state_dir() const {
        QString root = qEnvironmentVariable("CORVANE_LAB_ROOT");
        if (root.isEmpty()) root = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
        return root + QStringLiteral("/corvane-lab.") + m_name;
    }

    bool down() {
        const ProgramRun r = run_program({program(), lab_sh(), QStringLiteral("down"), m_name});
        if (m_state == State::Up) m_state = State::Failed;
        return r.finished && r.exit_code == 0;
    }

    static QString lab_sh() { return QStringLiteral(CORVANE_LAB_SH); }
    static QString listener() { return QStringLiteral(CORVANE_LAB_LISTENER); }
    static QString echo() { return QStringLiteral(CORVANE_LAB_ECHO); }

private:
    QString m_name;
    QString m_error;
    State m_state = State::Failed;
};

}  // namespace corvane_lab

// In a test function: skip when no lab can be made here (not root, no user namespaces),
// fail when it should have been made or when running under CI=true.
#define CORVANE_LAB_REQUIRE(lab)                                                                   \
    do {                                                                                           \
        if (!(lab).is_up()) {                                                                      \
            if ((lab).state() == corvane_lab::Lab::State::Unavailable && !corvane_lab::under_ci()) \
                QSKIP(qPrintable((lab).error()));                                                  \
            QFAIL(qPrintable((lab).error()));                                                      \
        }                                                                                          \
    } while (false)
