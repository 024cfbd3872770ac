// Child processes: arguments, exit status, captured output, and handles that never leak.
#include <QtTest>

#include <poll.h>
#include <thread>
#include <unistd.h>

#include "platform/process.h"
#include "support/capture_limit_rows.h"
#include "support/orphans.h"
#include "support/launch_options.h"

using platform::ChildOutput;
using platform::run_process;

// Runs real programs through run_process and checks what comes back: whether they started, their
// exit code, the captured output and whether the time limit ended them. Most tests share one set
// of launch options; the hung-child test makes its own with a short limit. Two tests look at
// descriptors, one from inside the child and one through a pipe in this process. They rely on Unix
// tools such as sh, sleep and ls, and on /proc.
class ProcessTest : public QObject {
    Q_OBJECT
private slots:
    void arguments_arrive_whole_data();
    void arguments_arrive_whole();
    void exit_status_and_output();
    void program_that_cannot_start();
    void child_keeps_only_its_standard_descriptors();
    void concurrent_child_never_holds_this_pipe();
    void admin_tools_found_off_the_search_path();
    void captured_output_is_cut_data();
    void captured_output_is_cut();
    void hung_child_is_ended_at_the_limit_data();
    void hung_child_is_ended_at_the_limit();

private:
    // Passed by reference, also to the worker thread in the pipe test, so it has to outlive each
    // run.
    std::unique_ptr<platform::LaunchOptions> options_ = make_hidden_launch_options();
};

void ProcessTest::arguments_arrive_whole_data() {
    QTest::addColumn<QString>("argument");
    QTest::newRow("spaces") << "two words";
    QTest::newRow("empty") << "";
    QTest::newRow("quotes and backslashes") << R"(a "b" \c\\)";
    // If a shell stood in between, it would run the $(...) part and split the rest; the text has
    // to come back literally.
    QTest::newRow("shell syntax is not interpreted") << "$(touch /tmp/never) ; | & > *";
    QTest::newRow("Hebrew and emoji") << QString::fromUtf8("רשת \U0001F4BB");
}

void ProcessTest::arguments_arrive_whole() {
    QFETCH(QString, argument);
    // The brackets make white space at either end of the argument visible in the comparison.
    const auto result = run_process({"printf", "[%s]", argument.toStdString()}, *options_, ChildOutput::Capture);
    QVERIFY(result.started);
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(QString::fromStdString(result.output), "[" + argument + "]");
}

void ProcessTest::exit_status_and_output() {
    const auto result =
        run_process({"sh", "-c", "printf 'out\\n'; printf 'err' >&2; exit 3"}, *options_, ChildOutput::Capture);
    QVERIFY(result.started);
    QCOMPARE(result.exit_code, 3);
    QCOMPARE(QString::fromStdString(result.output), "out\n");  // standard error is not captured

    const auto discarded = run_process({"sh", "-c", "echo hidden; exit 0"}, *options_, ChildOutput::Discard);
    QVERIFY(discarded.started);
    QCOMPARE(discarded.exit_code, 0);
    QVERIFY(discarded.output.empty());

    // $$ is the shell's own PID, so it dies by a signal and has no exit code of its own. The
    // result must still not look like success.
    const auto killed = run_process({"sh", "-c", "kill -9 $$"}, *options_, ChildOutput::Discard);
    QVERIFY(killed.started);
    QVERIFY(killed.exit_code != 0);
}

void ProcessTest::program_that_cannot_start() {
    QVERIFY(!run_process({"corvane-no-such-program"}, *options_, ChildOutput::Capture).started);
    // A name with a slash isn't searched for, so this is another way to fail than the bare name
    // above. The empty argument list below has no program at all.
    QVERIFY(!run_process({"/nonexistent/ping"}, *options_, ChildOutput::Discard).started);
    QVERIFY(!run_process({}, *options_, ChildOutput::Discard).started);
}

void ProcessTest::child_keeps_only_its_standard_descriptors() {
    // A descriptor this process holds without close-on-exec must not reach the child.
    const int leaky = ::dup(STDOUT_FILENO);
    // dup() returns a descriptor without close-on-exec. If it were passed on, the listing would
    // show a fifth number.
    const auto result = run_process({"ls", "/proc/self/fd"}, *options_, ChildOutput::Capture);
    ::close(leaky);
    QCOMPARE(QString::fromStdString(result.output).split('\n', Qt::SkipEmptyParts),
             (QStringList{"0", "1", "2", "3"}));  // 3 is ls's own handle on the folder
}

void ProcessTest::concurrent_child_never_holds_this_pipe() {
    // Another worker's pipe, open at the moment a child starts, must not stay open in that
    // child: its reader sees the end as soon as its own writer closes.
    int other_pipe[2];
    QCOMPARE(::pipe(other_pipe), 0);  // deliberately inheritable
    std::thread slow([this] { run_process({"sleep", "2"}, *options_, ChildOutput::Capture); });
    // Gives the child time to start while the pipe's write end is still open here; closing it
    // sooner would leave nothing to inherit.
    QTest::qWait(200);
    ::close(other_pipe[1]);
    pollfd reader{other_pipe[0], POLLIN, 0};
    // The wait is shorter than the child's life: 0.2 s + 1 s is under the 2 s of sleep. A child
    // holding the write end would thus make this time out, and not just delay it.
    const int ready = ::poll(&reader, 1, 1000);
    char byte = 0;
    // Reading without a ready descriptor would block, so a time-out is turned into -1.
    const ssize_t got = ready == 1 ? ::read(other_pipe[0], &byte, 1) : -1;
    ::close(other_pipe[0]);
    // Joined before the checks, because a failing QCOMPARE returns at once and destroying a
    // joinable thread ends the whole program.
    slow.join();
    QCOMPARE(ready, 1);
    QCOMPARE(got, ssize_t{0});  // end of file, not a time-out
}

void ProcessTest::admin_tools_found_off_the_search_path() {
    if (!QFile::exists("/usr/sbin/arp")) QSKIP("net-tools' arp is not installed");
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", "/usr/bin:/bin");
    const auto result = run_process({"arp", "-an", "203.0.113.1"}, *options_, ChildOutput::Capture);
    // Restored before the check, which returns on failure and would leave the short PATH to later
    // tests.
    qputenv("PATH", saved);
    QVERIFY(result.started);
}

void ProcessTest::captured_output_is_cut_data() { add_capture_limit_rows(); }

void ProcessTest::captured_output_is_cut() {
    QFETCH(qint64, printed);
    QFETCH(qint64, kept);
    // Prints exactly `printed` zero bytes, so the size of the output is all there is to compare.
    const auto result =
        run_process({"head", "-c", std::to_string(printed), "/dev/zero"}, *options_, ChildOutput::Capture);
    QVERIFY(result.started);
    QVERIFY(!result.timed_out);
    QCOMPARE(result.exit_code, 0);  // the rest was read, so the child could finish
    QCOMPARE(static_cast<qint64>(result.output.size()), kept);
}

void ProcessTest::hung_child_is_ended_at_the_limit_data() {
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<bool>("capture");
    QTest::addColumn<bool>("prints_its_child");  // the first output line is a PID to check
    QTest::newRow("never exits") << QStringList{"sleep", "1000"} << false << false;
    QTest::newRow("never exits, output captured")
        << QStringList{"sh", "-c", "echo started; exec sleep 1000"} << true << false;
    // The shell exits at once, but its background sleep inherits standard output. Reading until
    // end of file would then last 1000 s, so the limit must cover the reading too.
    QTest::newRow("exits, its child holds the pipe") << QStringList{"sh", "-c", "sleep 1000 & echo $!"} << true << true;
    QTest::newRow("waits for a child of its own")
        << QStringList{"sh", "-c", "sleep 1000 & echo $!; wait"} << true << true;
}

void ProcessTest::hung_child_is_ended_at_the_limit() {
    QFETCH(QStringList, argv);
    QFETCH(bool, capture);
    QFETCH(bool, prints_its_child);
    QVERIFY(adopt_orphans());
    std::vector<std::string> args;
    for (const QString& arg : argv) args.push_back(arg.toStdString());
    const auto options = make_hidden_launch_options(std::chrono::milliseconds(300));

    const auto result = run_process(args, *options, capture ? ChildOutput::Capture : ChildOutput::Discard);
    QVERIFY(result.started);
    QVERIFY(result.timed_out);
    // Holds even for the row whose shell exits normally: once the limit strikes, its own exit code
    // isn't reported.
    QCOMPARE(result.exit_code, -1);
    if (capture) QVERIFY(!result.output.empty());  // what came before the limit is kept
    // What the child started is ended with it.
    if (prints_its_child) QVERIFY(ended_by_sigkill(QString::fromStdString(result.output).trimmed().toLongLong()));
}

QTEST_GUILESS_MAIN(ProcessTest)
#include "tst_process.moc"
