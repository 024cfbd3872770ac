// The real program, started as a technician would, in a network namespace of its own: it
// shows its one window with the right title, and closing that window ends the process with
// status 0, also while a sweep is under way.
#include "lab/lab_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kTitle = QStringLiteral("Tarnwick Technology - Corvane v4.0");

QStringList ownInterfaces()
{
    QFile dev(QStringLiteral("/proc/net/dev"));
    QStringList names;
    if (dev.open(QIODevice::ReadOnly))
        for (const QByteArray &line : dev.readAll().split('\n'))
            if (line.contains(':'))
                names << QString::fromUtf8(line.left(line.indexOf(':')).trimmed());
    return names;
}

// The program under test: the one just built, or an installed one named by CORVANE_SMOKE_EXE
// (the package tests run the smoke test on /usr/bin/corvane).
QString program()
{
    const QString installed = qEnvironmentVariable("CORVANE_SMOKE_EXE");
    return installed.isEmpty() ? QStringLiteral(CORVANE_EXE) : installed;
}

} // namespace

class TstSmoke : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program sweeps its local /24 at once: never outside a namespace of our own.
        if (ownInterfaces() != QStringList {QStringLiteral("lo")})
            QFAIL("refusing to start corvane outside a loopback-only namespace (run under tests/lab/netns-run)");
        qInfo("program under test: %s", qPrintable(program()));
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    void windowShowsAndClosesCleanly_data()
    {
        QTest::addColumn<bool>("onLan");
        QTest::addColumn<QString>("closeWhen");
        QTest::addColumn<QString>("sweptPrefix");
        QTest::newRow("loopback only, closed at once") << false << "shown" << "";
        QTest::newRow("LAN, closed during the sweep") << true << "sweep" << "198.51.100.";
    }
    void windowShowsAndClosesCleanly()
    {
        QFETCH(bool, onLan);
        QFETCH(QString, closeWhen);
        QFETCH(QString, sweptPrefix);

        // On the LAN the program's own address is the pc's: only the route probe's target is
        // routed (to a gateway that forwards nothing), so no other packet leaves the pc. Its
        // sweep lasts while pings to the empty addresses time out, long enough to close during
        // it; a loopback sweep may be over before the window is first looked at.
        std::unique_ptr<corvane_lab::Lab> lab;
        if (onLan) {
            lab = std::make_unique<corvane_lab::Lab>(QStringList {
                QStringLiteral("pc=198.51.100.2/24,caller,route=%1/32").arg(QStringLiteral(CORVANE_SMOKE_ROUTE_PROBE_TARGET)),
                QStringLiteral("web=198.51.100.10,tcp=80"),
                QStringLiteral("mute=198.51.100.20,drop"),
            }, QStringLiteral("smoke"));
            CORVANE_LAB_REQUIRE(*lab);
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString reportPath = dir.filePath(QStringLiteral("report.txt"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(CORVANE_SMOKE_PLUGIN_PATH));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("corvanesmokeprobe"));
        env.insert(QStringLiteral("CORVANE_SMOKE_REPORT"), reportPath);
        env.insert(QStringLiteral("CORVANE_SMOKE_CLOSE"), closeWhen);

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(program(), {});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        // Closing waits for the sweep's remaining pings; a minute and more is a hang.
        const bool exited = app.waitForFinished(120000);
        if (!exited) {
            app.kill();
            app.waitForFinished();
        }
        const QByteArray output = app.readAll();
        if (!output.isEmpty())
            qInfo("corvane's output:\n%s", output.constData());
        QVERIFY2(exited, "corvane did not exit within 120 s of starting");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        QFile reportFile(reportPath);
        QVERIFY2(reportFile.open(QIODevice::ReadOnly), "no window was shown (or the probe plugin did not load)");
        const QStringList report = QString::fromUtf8(reportFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList titles;
        for (const QString &line : report)
            if (line.startsWith(QLatin1String("title ")))
                titles << line.mid(6);
        QCOMPARE(titles, QStringList {kTitle});
        if (!sweptPrefix.isEmpty()) {
            const QStringList sweeps = report.filter(QRegularExpression(QStringLiteral("^sweep ")));
            QVERIFY2(!sweeps.isEmpty(), "no sweep was under way within a minute of start-up");
            // The ping's last argument is its target: the prefix comes from the local address.
            QVERIFY2(sweeps.first().section(QLatin1Char(' '), -1).startsWith(sweptPrefix), qPrintable(sweeps.first()));
        }
    }
};

QTEST_GUILESS_MAIN(TstSmoke)
#include "tst_smoke.moc"
