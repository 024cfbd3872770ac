// ping and arp come from the system folder alone: copies of the fake ping.exe and arp.exe,
// beside this program (put there by the build) and in the current folder, where
// CreateProcessW would look first for a bare name, are never run.
#include <QtTest>

#include <atomic>
#include <memory>
#include <string>

#include "discovery/host_probes.h"
#include "discovery/sweep.h"
#include "platform/process.h"
#include "support/launch_options.h"

class SystemProgramsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void planted_programs_never_run_data();
    void planted_programs_never_run();
    void sweep_never_runs_planted_programs();
    void system_folder_seam_reaches_a_folder_of_the_tests();

private:
    // Whether a copy of the fake ran: it logs each run into FAKE_NET_DIR.
    bool marked() const { return QFile::exists(marks_.filePath("log")); }

    QTemporaryDir marks_;
    QTemporaryDir current_;
    std::unique_ptr<platform::LaunchOptions> options_ = make_hidden_launch_options();
};

void SystemProgramsTest::initTestCase() {
    QVERIFY(marks_.isValid() && current_.isValid());
    qputenv("FAKE_NET_DIR", QDir::toNativeSeparators(marks_.path()).toUtf8());
    const QString beside = QCoreApplication::applicationDirPath();
    for (const char* name : {"ping.exe", "arp.exe"}) {
        QVERIFY2(QFile::exists(beside + "/" + name), name);
        QVERIFY(QFile::copy(beside + "/" + name, current_.filePath(name)));
    }
    QVERIFY(QDir::setCurrent(current_.path()));
}

void SystemProgramsTest::cleanup() { platform::set_system_folder_for_tests({}); }

void SystemProgramsTest::planted_programs_never_run_data() {
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<bool>("capture");
    // Wine's ping exits 0 whether or not a reply came, and its arp prints nothing: only
    // the start is judged.
    QTest::newRow("ping") << QStringList{"ping", "-n", "1", "-w", "60", "127.0.0.1"} << false;
    QTest::newRow("ping.exe") << QStringList{"ping.exe", "-n", "1", "-w", "60", "127.0.0.1"} << false;
    QTest::newRow("arp") << QStringList{"arp", "-a", "127.0.0.1"} << true;
    QTest::newRow("ARP.EXE") << QStringList{"ARP.EXE", "-a", "127.0.0.1"} << true;
}

void SystemProgramsTest::planted_programs_never_run() {
    QFETCH(QStringList, argv);
    QFETCH(bool, capture);
    std::vector<std::string> args;
    for (const QString& arg : argv) args.push_back(arg.toStdString());
    const platform::ProcessResult result = platform::run_process(
        args, *options_, capture ? platform::ChildOutput::Capture : platform::ChildOutput::Discard);
    QVERIFY(result.started);
    QVERIFY(!marked());
    QCOMPARE(QString::fromStdString(discovery::get_mac_address("127.0.0.1", *options_)), "Unknown");
    QVERIFY(!marked());
}

void SystemProgramsTest::sweep_never_runs_planted_programs() {
    // Every loopback address answers Wine's ping, so each host number runs ping and arp.
    std::atomic<int> lines{0};
    discovery::run_network_scan("127.0.0.", {[&lines](std::string) { ++lines; }, [] {}});
    QVERIFY(lines > 200);
    QVERIFY(!marked());
}

void SystemProgramsTest::system_folder_seam_reaches_a_folder_of_the_tests() {
    // The copies do leave their mark when started on purpose.
    QVERIFY(QFileInfo(platform::system_program_path("ping").c_str()).isFile());
    platform::set_system_folder_for_tests(QDir::toNativeSeparators(current_.path()).toStdString());
    QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(platform::system_program_path("arp"))),
             current_.filePath("arp.exe"));
    QVERIFY(platform::run_process({"ping", "192.0.2.1"}, *options_, platform::ChildOutput::Discard).started);
    QVERIFY(marked());
}

QTEST_GUILESS_MAIN(SystemProgramsTest)
#include "tst_system_programs.moc"
