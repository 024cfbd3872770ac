// The real program, started as a technician would, in a network namespace of its own: it
// shows its one window with the right title and size, whatever its command line holds, and
// closing that window ends the process with status 0, also while a sweep is under way.
#include "lab/lab_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

const QString kTitle = QStringLiteral("Tarnwick Technology - Corvane v4.0");

QStringList own_interfaces() {
    QFile dev(QStringLiteral("/proc/net/dev"));
    QStringList names;
    if (dev.open(QIODevice::ReadOnly))
        for (const QByteArray& line : dev.readAll().split('\n'))
            if (line.contains(':')) names << QString::fromUtf8(line.left(line.indexOf(':')).trimmed());
    return names;
}

// The program under test: the one just built, or an installed one named by CORVANE_SMOKE_EXE
// (the package tests run the smoke test on /usr/bin/corvane).
QString program() {
    const QString installed = qEnvironmentVariable("CORVANE_SMOKE_EXE");
    return installed.isEmpty() ? QStringLiteral(CORVANE_EXE) : installed;
}

// The program's environment: the offscreen platform and the probe plugin, which reports to
// `reportPath` and closes the window when `closeWhen` says.
QProcessEnvironment program_environment(const QString& reportPath, const QString& closeWhen) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every ping the program starts leaves its command in a log beside the report, through
    // a stand-in first on PATH that then runs the system's ping: the probe learns from it
    // that a sweep is under way. Watching for a ping child instead walked the whole process
    // table, and on a loaded machine one walk outlasted the whole sweep, which it then missed.
    const QString pings = reportPath + QStringLiteral(".pings");
    const QString real_ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
    const QString folder = QFileInfo(reportPath).absolutePath() + QStringLiteral("/bin");
    QFile stand_in(folder + QStringLiteral("/ping"));
    if (!real_ping.isEmpty() && QDir().mkpath(folder) && stand_in.open(QIODevice::WriteOnly)) {
        stand_in.write("#!/bin/sh\nprintf 'ping %s\\n' \"$*\" >>\"$CORVANE_SMOKE_PINGS\"\nexec '" + real_ping.toUtf8() +
                       "' \"$@\"\n");
        stand_in.close();
        stand_in.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("PATH"), folder + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    }
    env.insert(QStringLiteral("CORVANE_SMOKE_PINGS"), pings);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(CORVANE_SMOKE_PLUGIN_PATH));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("corvanesmokeprobe"));
    env.insert(QStringLiteral("CORVANE_SMOKE_REPORT"), reportPath);
    env.insert(QStringLiteral("CORVANE_SMOKE_CLOSE"), closeWhen);
    return env;
}

QStringList read_report(const QString& reportPath) {
    QFile reportFile(reportPath);
    if (!reportFile.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(reportFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A DNS server on 127.0.0.1 that takes every query and never answers. A plain socket:
// Qt's would ask the system for proxies, which starts a thread that ThreadSanitizer refuses
// once the test has started a child.
class SilentResolver {
public:
    SilentResolver() {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentResolver() {
        if (m_socket >= 0) ::close(m_socket);
    }
    SilentResolver(const SilentResolver&) = delete;
    SilentResolver& operator=(const SilentResolver&) = delete;

    bool bound() const { return m_bound; }
    bool queried() const {
        char byte = 0;
        return ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
    }

private:
    int m_socket = -1;
    bool m_bound = false;
};

bool is_address(const char* host) {
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host, buffer) == 1 || ::inet_pton(AF_INET6, host, buffer) == 1;
}

}  // namespace

class SmokeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The program sweeps its local /24 at once: never outside a namespace of our own.
        if (own_interfaces() != QStringList{QStringLiteral("lo")})
            QFAIL("refusing to start corvane outside a loopback-only namespace (run under tests/lab/netns-run)");
        qInfo("program under test: %s", qPrintable(program()));
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    void window_shows_and_closes_cleanly_data() {
        QTest::addColumn<bool>("onLan");
        QTest::addColumn<QString>("closeWhen");
        QTest::addColumn<QString>("sweptPrefix");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("loopback only, closed at once") << false << "shown"
                                                       << "" << QStringList();
        QTest::newRow("LAN, closed during the sweep") << true << "sweep"
                                                      << "198.51.100." << QStringList();
        // The program takes no arguments; Qt's own would mirror, rename and resize the window.
        QTest::newRow("Qt's arguments on the command line")
            << false << "shown"
            << ""
            << QStringList{"-reverse", "-qwindowtitle", "X", "-qwindowgeometry", "700x500", "-platform", "minimal"};
    }
    void window_shows_and_closes_cleanly() {
        QFETCH(bool, onLan);
        QFETCH(QString, closeWhen);
        QFETCH(QString, sweptPrefix);
        QFETCH(QStringList, arguments);

        // On the LAN the program's own address is the pc's: only the route probe's target is
        // routed (to a gateway that forwards nothing), so no other packet leaves the pc. Its
        // sweep lasts while pings to the empty addresses time out, long enough to close during
        // it; a loopback sweep may be over before the window is first looked at.
        std::unique_ptr<corvane_lab::Lab> lab;
        if (onLan) {
            lab = std::make_unique<corvane_lab::Lab>(
                QStringList{
                    QStringLiteral("pc=198.51.100.2/24,caller,route=%1/32")
                        .arg(QStringLiteral(CORVANE_SMOKE_ROUTE_PROBE_TARGET)),
                    QStringLiteral("web=198.51.100.10,tcp=80"),
                    QStringLiteral("mute=198.51.100.20,drop"),
                },
                QStringLiteral("smoke"));
            CORVANE_LAB_REQUIRE(*lab);
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString reportPath = dir.filePath(QStringLiteral("report.txt"));
        QProcess app;
        app.setProcessEnvironment(program_environment(reportPath, closeWhen));
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(program(), arguments);
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        // Closing waits for the sweep's remaining pings; a minute and more is a hang.
        const bool exited = app.waitForFinished(120000);
        if (!exited) {
            app.kill();
            app.waitForFinished();
        }
        const QByteArray output = app.readAll();
        if (!output.isEmpty()) qInfo("corvane's output:\n%s", output.constData());
        QVERIFY2(exited, "corvane did not exit within 120 s of starting");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        const QStringList report = read_report(reportPath);
        QVERIFY2(!report.isEmpty(), "no window was shown (or the probe plugin did not load)");
        QStringList titles;
        for (const QString& line : report)
            if (line.startsWith(QLatin1String("title "))) titles << line.mid(6);
        QCOMPARE(titles, QStringList{kTitle});
        QCOMPARE(report.filter(QRegularExpression(QStringLiteral("^size "))),
                 QStringList{QStringLiteral("size 1000x900")});
        QCOMPARE(report.filter(QRegularExpression(QStringLiteral("^direction "))),
                 QStringList{QStringLiteral("direction ltr")});
        for (const QString& line : report.filter(QRegularExpression(QStringLiteral("^sweep-seen-after "))))
            qInfo("%s ms after the window showed", qPrintable(line));
        if (!sweptPrefix.isEmpty()) {
            const QStringList sweeps = report.filter(QRegularExpression(QStringLiteral("^sweep ")));
            QVERIFY2(!sweeps.isEmpty(), "no sweep was under way within a minute of start-up");
            // The ping's last argument is its target: the prefix comes from the local address.
            QVERIFY2(sweeps.first().section(QLatin1Char(' '), -1).startsWith(sweptPrefix), qPrintable(sweeps.first()));
        }
    }

    // The WAN lookup's name lookup cannot be interrupted, and closing must not wait for it.
    // The program gets a mount namespace of its own whose resolv.conf points at a resolver of
    // the test's that takes every query and never answers (glibc would give up after 150 s).
    void closes_promptly_while_the_name_lookup_hangs() {
        if (is_address(CORVANE_SMOKE_IPINFO_HOST))
            QSKIP("the IP-information host is an address: there is no name lookup to hang");
        SilentResolver resolver;
        QVERIFY2(resolver.bound(), "cannot bind 127.0.0.1:53 in this namespace");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile resolvConf(dir.filePath(QStringLiteral("resolv.conf")));
        QVERIFY(resolvConf.open(QIODevice::WriteOnly));
        resolvConf.write("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
        resolvConf.close();
        const QString reportPath = dir.filePath(QStringLiteral("report.txt"));

        QProcess app;
        app.setProcessEnvironment(program_environment(reportPath, QStringLiteral("later")));
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(
            QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount --bind \"$0\" /etc/resolv.conf && exec \"$1\""), resolvConf.fileName(), program()});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        const bool exited = app.waitForFinished(30000);
        QElapsedTimer exitedAt;
        exitedAt.start();
        if (!exited) {
            app.kill();
            app.waitForFinished();
        }
        const QByteArray output = app.readAll();
        if (!output.isEmpty()) qInfo("output:\n%s", output.constData());
        QVERIFY2(exited, "corvane did not exit within 30 s of starting");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        const QStringList closed = read_report(reportPath).filter(QRegularExpression(QStringLiteral("^closed ")));
        QVERIFY2(closed.size() == 1, "the probe plugin did not close the window");
        QVERIFY2(resolver.queried(), "the name lookup never reached the resolver");
        const qint64 closedAt = closed.first().section(QLatin1Char(' '), 1).toLongLong();
        const qint64 afterClose = exitedAt.msecsSinceReference() - closedAt;
        QVERIFY2(afterClose < 1500, qPrintable(QStringLiteral("exited %1 ms after the close").arg(afterClose)));
    }
};

QTEST_GUILESS_MAIN(SmokeTest)
#include "tst_smoke.moc"
