// run_process on Windows: quoting, exit status, captured output, failures to start, the
// startup record the child sees, pipes that concurrent children never share, and the
// system's ping found by name. The child is corvane_win_child (child.cpp), built beside
// this program, where no fake ping or arp sits.
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "discovery/host_probes.h"
#include "platform/process.h"
#include "support/capture_limit_rows.h"
#include "support/launch_options.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

using platform::ChildOutput;
using platform::ProcessResult;
using platform::run_process;

namespace {

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The directory of this program, where the child is built.
std::string own_directory() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    path.resize(path.find_last_of(L"\\/"));
    return to_utf8(path);
}

const std::string& child_path() {
    static const std::string path = own_directory() + "\\corvane_win_child.exe";
    return path;
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::vector<std::string> to_std(const QList<QByteArray>& list) {
    std::vector<std::string> out;
    for (const QByteArray& item : list) out.push_back(item.toStdString());
    return out;
}

// Wine fails about one CreateProcessW in 11,000 (error 1359); tests that are not about
// starting try again rather than fail for it.
ProcessResult run_tolerant(const std::vector<std::string>& argv, const platform::LaunchOptions& options,
                           ChildOutput output) {
    ProcessResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = run_process(argv, options, output);
        if (r.started) break;
        qInfo("start of %s failed, trying again", argv.empty() ? "" : argv[0].c_str());
    }
    return r;
}

// The child's report of its arguments, one line per argument under each heading.
std::vector<std::string> report_lines(const std::string& output, const std::string& heading) {
    std::vector<std::string> lines;
    bool inside = false;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        if (line == "crt" || line == "shell") {
            inside = line == heading;
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

const std::vector<std::string> kArguments = {
    "",
    "plain",
    "two words",
    "tab\there",
    " padded ",
    "\"quoted\"",
    "in\"side",
    "\"",
    "\"\"",
    "trailing\\",
    "trailing two\\\\",
    "with space\\",
    "\\\"",
    "back\\\\\"slash quote",
    "a\\\\b c",
    "\\\\server\\share\\",
    "%PATH%",
    "%%",
    "^&|<>",
    "a&b|c",
    "line\nfeed",
    "-n",
    "/c",
    "*.exe",
    "?",
    "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",      // Hebrew
    "\xf0\x9f\x98\x80 \xf0\x9d\x84\x9e",     // U+1F600 U+1D11E
    "\xf0\x9f\x93\xb7\"\xf0\x9f\x93\xb7\\",  // non-BMP around a quote and backslash
};

}  // namespace

class WindowsProcessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::LaunchOptions> options_ = make_hidden_launch_options();

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(QString::fromStdString(child_path())), child_path().c_str()); }

    // All of them in one command line, once in each order, so every case also stands last;
    // as the C runtime and as CommandLineToArgvW read it.
    void arguments_reach_the_child_one_by_one_data() {
        QTest::addColumn<bool>("reversed");
        QTest::newRow("in order") << false;
        QTest::newRow("reversed") << true;
    }
    void arguments_reach_the_child_one_by_one() {
        QFETCH(bool, reversed);
        std::vector<std::string> args = kArguments;
        if (reversed) std::reverse(args.begin(), args.end());
        std::vector<std::string> argv = {child_path(), "args"};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = run_tolerant(argv, *options_, ChildOutput::Capture);
        QCOMPARE(r.exit_code, 0);
        for (const char* parser : {"crt", "shell"}) {
            const std::vector<std::string> got = report_lines(r.output, parser);
            QCOMPARE(got.size(), args.size());
            for (std::size_t i = 0; i < args.size(); ++i) {
                QVERIFY2(got[i] == std::string("=").append(hex(args[i])),
                         qPrintable(QStringLiteral("%1 parser, argument %2 (hex %3): got %4")
                                        .arg(parser)
                                        .arg(i)
                                        .arg(QString::fromStdString(hex(args[i])), QString::fromStdString(got[i]))));
            }
        }
    }

    void exit_status_and_captured_output_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("exit 0") << QByteArray("0") << QByteArray("hello\r\nworld\n") << 0;
        QTest::newRow("exit 3") << QByteArray("3") << QByteArray() << 3;
        QTest::newRow("exit 1, Hebrew") << QByteArray("1") << QByteArray("\xd7\x90\r\n") << 1;
        QTest::newRow("exit 255") << QByteArray("255") << QByteArray("x") << 255;
        QTest::newRow("access violation's status")
            << QByteArray("3221225477") << QByteArray() << static_cast<int>(0xC0000005u);
    }
    void exit_status_and_captured_output() {
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, text);
        QFETCH(int, exit_code);
        const std::vector<std::string> argv = {child_path(), "exit", code.toStdString(), text.toStdString()};
        const ProcessResult captured = run_tolerant(argv, *options_, ChildOutput::Capture);
        QVERIFY(captured.started);
        QCOMPARE(captured.exit_code, exit_code);
        QCOMPARE(QByteArray::fromStdString(captured.output), text);

        const ProcessResult discarded = run_tolerant(argv, *options_, ChildOutput::Discard);
        QVERIFY(discarded.started);
        QCOMPARE(discarded.exit_code, exit_code);
        QVERIFY(discarded.output.empty());
    }

    // Up to the capture limit the output is read whole; beyond it only the limit is kept,
    // and the rest is read all the same so that the child can finish.
    void output_larger_than_the_pipe_is_read_whole_data() { add_capture_limit_rows(); }
    void output_larger_than_the_pipe_is_read_whole() {
        QFETCH(qint64, printed);
        QFETCH(qint64, kept);
        const ProcessResult r =
            run_tolerant({child_path(), "bytes", std::to_string(printed)}, *options_, ChildOutput::Capture);
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(static_cast<qint64>(r.output.size()), kept);
        for (std::size_t i = 0; i < r.output.size(); ++i) {
            if (r.output[i] != static_cast<char>('a' + i % 26)) QFAIL(qPrintable(QString("byte %1 differs").arg(i)));
        }
    }

    void programs_that_cannot_start_data() {
        QTest::addColumn<QList<QByteArray>>("argv");
        QTest::newRow("no argv") << QList<QByteArray>{};
        QTest::newRow("empty program") << QList<QByteArray>{""};
        QTest::newRow("unknown name") << QList<QByteArray>{"corvane-no-such-program"};
        QTest::newRow("unknown name with an argument") << QList<QByteArray>{"corvane-no-such-program", "arg"};
        QTest::newRow("no such folder") << QList<QByteArray>{"C:\\corvane\\no\\such\\dir\\child.exe"};
        QTest::newRow("a directory") << QList<QByteArray>{"C:\\windows"};
        QTest::newRow("a quote in the program name") << QList<QByteArray>{"corvane\"_win_child"};
        // A NUL would cut the command line short.
        QTest::newRow("NUL in an argument")
            << QList<QByteArray>{QByteArray::fromStdString(child_path()), QByteArray("a\0b", 3)};
    }
    void programs_that_cannot_start() {
        QFETCH(QList<QByteArray>, argv);
        for (ChildOutput mode : {ChildOutput::Capture, ChildOutput::Discard}) {
            const ProcessResult r = run_process(to_std(argv), *options_, mode);
            QVERIFY(!r.started);
            QCOMPARE(r.exit_code, -1);
            QVERIFY(r.output.empty());
        }
    }

    void program_found_by_name_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("name without .exe, found in the system folder") << "corvane_win_child";
        QTest::newRow("name with .exe") << "corvane_win_child.exe";
        QTest::newRow("full path with a space")
            << QString::fromStdString(own_directory() + "\\child dir\\corvane_win_child.exe");
    }
    void program_found_by_name() {
        QFETCH(QString, program);
        // The child stands in for a system program: this directory is the system folder here.
        const std::string previous = platform::set_system_folder_for_tests(own_directory());
        const ProcessResult r =
            run_tolerant({program.toStdString(), "exit", "7", "found"}, *options_, ChildOutput::Capture);
        platform::set_system_folder_for_tests(previous);
        QVERIFY(r.started);
        QCOMPARE(r.exit_code, 7);
        QCOMPARE(QString::fromStdString(r.output), "found");
    }

    // Wine's ping exits 0 whether or not a reply came, so only its start is judged here.
    void system_ping_is_found_by_name() {
        const ProcessResult r = run_tolerant(discovery::ping_command("127.0.0.1"), *options_, ChildOutput::Discard);
        QVERIFY(r.started);
    }

    void child_sees_hidden_window_and_null_device() {
        const ProcessResult r = run_tolerant({child_path(), "startupinfo"}, *options_, ChildOutput::Capture);
        QCOMPARE(QString::fromStdString(r.output),
                 "show_window_flag=1\nshow_window=0\nstdin=char\nstdin_at_end=1\n"
                 "stdout=pipe\nstderr=char\n");
    }

    // Children that stay alive until released start at the same moment as children that
    // exit at once. Had a waiting child inherited a quick child's pipe, that quick child's
    // output would only end after the release.
    void concurrent_children_never_hold_each_others_pipe_data() {
        QTest::addColumn<int>("round");
        for (int round = 1; round <= 3; ++round) QTest::addRow("round %d", round) << round;
    }
    void concurrent_children_never_hold_each_others_pipe() {
        QFETCH(int, round);
        const std::string event_name =
            "Local\\corvane-test-release-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(round);
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
        QVERIFY(release != nullptr);
        constexpr int holders = 6;
        constexpr int quick = 6;
        std::atomic<bool> go{false};
        std::atomic<bool> released{false};
        std::atomic<int> quick_finished{0};
        std::atomic<int> quick_after_release{0};
        std::atomic<int> quick_wrong{0};
        std::atomic<int> holders_wrong{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < holders; ++i) {
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                const ProcessResult r =
                    run_tolerant({child_path(), "wait-event", event_name}, *options_, ChildOutput::Capture);
                if (r.exit_code != 0) ++holders_wrong;
            });
        }
        for (int i = 0; i < quick; ++i) {
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                const ProcessResult r =
                    run_tolerant({child_path(), "exit", "0", "quick"}, *options_, ChildOutput::Capture);
                if (released) ++quick_after_release;
                if (r.exit_code != 0 || r.output != "quick") ++quick_wrong;
                ++quick_finished;
            });
        }
        go = true;
        // A generous limit, so that a leaked pipe shows as a failure and not as a hang.
        for (int waited_ms = 0; quick_finished < quick && waited_ms < 20000; waited_ms += 10) Sleep(10);
        released = true;
        SetEvent(release);
        for (std::thread& t : threads) t.join();
        CloseHandle(release);
        QCOMPARE(quick_after_release.load(), 0);
        QCOMPARE(quick_wrong.load(), 0);
        QCOMPARE(holders_wrong.load(), 0);
    }

    // Children that never end, or whose own child holds the output pipe open after they
    // exit, are ended at the limit with everything they started. Wine starts a process in
    // about 100 ms, hence a limit of 2 s rather than a fraction of one.
    void hung_child_is_ended_at_the_limit_data() {
        QTest::addColumn<QList<QByteArray>>("args");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("prints_its_child");
        QTest::newRow("never exits") << QList<QByteArray>{"hang"} << false << false;
        QTest::newRow("never exits, output captured") << QList<QByteArray>{"hang"} << true << false;
        QTest::newRow("exits, its child holds the pipe") << QList<QByteArray>{"hold-output", "exit"} << true << true;
        QTest::newRow("hangs with a child of its own") << QList<QByteArray>{"hold-output", "hang"} << true << true;
    }
    void hung_child_is_ended_at_the_limit() {
        QFETCH(QList<QByteArray>, args);
        QFETCH(bool, capture);
        QFETCH(bool, prints_its_child);
        const auto options = make_hidden_launch_options(std::chrono::milliseconds(2000));
        std::vector<std::string> argv = {child_path()};
        for (const QByteArray& arg : args) argv.push_back(arg.toStdString());
        const ProcessResult r = run_tolerant(argv, *options, capture ? ChildOutput::Capture : ChildOutput::Discard);
        QVERIFY(r.started);
        QVERIFY(r.timed_out);
        QCOMPARE(r.exit_code, -1);
        if (!prints_its_child) return;
        const DWORD pid = std::strtoul(r.output.c_str(), nullptr, 10);
        QVERIFY(pid != 0);
        HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, pid);
        // Gone already, or ends at once: it must not be left running.
        if (grandchild != nullptr) {
            const DWORD waited = WaitForSingleObject(grandchild, 5000);
            CloseHandle(grandchild);
            QCOMPARE(waited, static_cast<DWORD>(WAIT_OBJECT_0));
        }
    }
};

QTEST_GUILESS_MAIN(WindowsProcessTest)
#include "tst_windows_process.moc"
