// run_process on Windows: quoting, exit status, captured output, failures to start,
// the startup record the child sees, and pipes that concurrent children never share.

#include "platform/process.h"

#include "harness.h"
#include "win_test_util.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using platform::ChildOutput;
using platform::ProcessResult;
using platform::run_process;

namespace {

const std::string& child_path() {
    static const std::string path = win_test::own_directory() + "\\corvane_win_child.exe";
    return path;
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

void arguments_reach_the_child_one_by_one() {
    const std::vector<std::string> table = {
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
    // All in one command line, once in each order, so every case also stands last.
    const auto options = platform::make_hidden_launch_options();
    for (bool reversed : {false, true}) {
        std::vector<std::string> args(table.begin(), table.end());
        if (reversed) std::reverse(args.begin(), args.end());
        std::vector<std::string> argv = {child_path(), "args"};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = win_test::run_tolerant(argv, *options, ChildOutput::Capture);
        CHECK_EQ(r.exit_code, 0);
        for (const char* parser : {"crt", "shell"}) {
            const std::vector<std::string> got = report_lines(r.output, parser);
            harness::current_row() = std::string(parser) + (reversed ? ", reversed" : "");
            if (!CHECK_EQ(got.size(), args.size())) continue;
            for (std::size_t i = 0; i < args.size(); ++i) {
                harness::current_row() =
                    std::string(parser) + (reversed ? ", reversed: " : ": ") + harness::shown(args[i]);
                CHECK_EQ(got[i], std::string("=").append(win_test::hex(args[i])));
            }
        }
    }
}

void exit_status_and_captured_output() {
    struct Row {
        const char* code;
        std::string text;
        int exit_code;
    };
    const std::vector<Row> table = {
        {"0", "hello\r\nworld\n", 0},
        {"3", "", 3},
        {"1", "\xd7\x90\r\n", 1},
        {"255", "x", 255},
        {"3221225477", "", static_cast<int>(0xC0000005u)},  // an access violation's status
    };
    const auto options = platform::make_hidden_launch_options();
    for (const Row& row : table) {
        harness::current_row() = std::string("exit ") + row.code;
        const ProcessResult captured =
            win_test::run_tolerant({child_path(), "exit", row.code, row.text}, *options, ChildOutput::Capture);
        CHECK(captured.started);
        CHECK_EQ(captured.exit_code, row.exit_code);
        CHECK_EQ(captured.output, row.text);

        const ProcessResult discarded =
            win_test::run_tolerant({child_path(), "exit", row.code, row.text}, *options, ChildOutput::Discard);
        CHECK(discarded.started);
        CHECK_EQ(discarded.exit_code, row.exit_code);
        CHECK_EQ(discarded.output, std::string());
    }
}

// Up to the capture limit the output is read whole; beyond it only the limit is kept, and
// the rest is read all the same so that the child can finish.
void output_larger_than_the_pipe_is_read_whole() {
    const std::size_t limit = platform::kMaxCapturedOutput;
    struct Row {
        std::size_t printed;
        std::size_t kept;
    };
    const auto options = platform::make_hidden_launch_options();
    for (const Row& row : {Row{200000, 200000}, Row{limit, limit}, Row{limit + 1, limit}, Row{3 * limit, limit}}) {
        harness::current_row() = std::to_string(row.printed) + " bytes";
        const ProcessResult r = win_test::run_tolerant({child_path(), "bytes", std::to_string(row.printed)}, *options,
                                                       ChildOutput::Capture);
        CHECK_EQ(r.exit_code, 0);
        CHECK_EQ(r.output.size(), row.kept);
        bool pattern_intact = true;
        for (std::size_t i = 0; i < r.output.size(); ++i) {
            pattern_intact = pattern_intact && r.output[i] == static_cast<char>('a' + i % 26);
        }
        CHECK(pattern_intact);
    }
}

void programs_that_cannot_start() {
    const std::vector<std::vector<std::string>> table = {
        {},
        {""},
        {"corvane-no-such-program"},
        {"corvane-no-such-program", "arg"},
        {"C:\\corvane\\no\\such\\dir\\child.exe"},
        {"C:\\windows"},                         // a directory
        {"corvane\"_win_child"},                 // a quote in the program name
        {child_path(), std::string("a\0b", 3)},  // a NUL would cut the command line
    };
    const auto options = platform::make_hidden_launch_options();
    for (const auto& argv : table) {
        harness::current_row() = argv.empty() ? "no argv" : harness::shown(argv[0]);
        for (ChildOutput mode : {ChildOutput::Capture, ChildOutput::Discard}) {
            const ProcessResult r = run_process(argv, *options, mode);
            CHECK(!r.started);
            CHECK_EQ(r.exit_code, -1);
            CHECK_EQ(r.output, std::string());
        }
    }
}

void program_found_by_name() {
    const auto options = platform::make_hidden_launch_options();
    struct Row {
        const char* label;
        std::string program;
    };
    const std::vector<Row> table = {
        {"name without .exe, found in the system folder", "corvane_win_child"},
        {"name with .exe", "corvane_win_child.exe"},
        {"full path with a space", win_test::own_directory() + "\\child dir\\corvane_win_child.exe"},
    };
    // The child stands in for a system program: this directory is the system folder here.
    platform::set_system_folder_for_tests(win_test::own_directory());
    for (const Row& row : table) {
        harness::current_row() = row.label;
        const ProcessResult r =
            win_test::run_tolerant({row.program, "exit", "7", "found"}, *options, ChildOutput::Capture);
        CHECK(r.started);
        CHECK_EQ(r.exit_code, 7);
        CHECK_EQ(r.output, std::string("found"));
    }
    platform::set_system_folder_for_tests({});
}

void child_sees_hidden_window_and_null_device() {
    const auto options = platform::make_hidden_launch_options();
    const ProcessResult r = win_test::run_tolerant({child_path(), "startupinfo"}, *options, ChildOutput::Capture);
    CHECK_EQ(r.output, std::string("show_window_flag=1\nshow_window=0\nstdin=char\nstdin_at_end=1\n"
                                   "stdout=pipe\nstderr=char\n"));
}

// Children that stay alive until released start at the same moment as children that exit
// at once. Had a waiting child inherited a quick child's pipe, that quick child's output
// would only end after the release.
void concurrent_children_never_hold_each_others_pipe() {
    const auto options = platform::make_hidden_launch_options();
    const std::string event_name = "Local\\corvane-test-release-" + std::to_string(GetCurrentProcessId());
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    if (!CHECK(release != nullptr)) return;
    constexpr int rounds = 3;
    constexpr int holders = 6;
    constexpr int quick = 6;
    for (int round = 0; round < rounds; ++round) {
        harness::current_row() = "round " + std::to_string(round);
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
                    win_test::run_tolerant({child_path(), "wait-event", event_name}, *options, ChildOutput::Capture);
                if (r.exit_code != 0) ++holders_wrong;
            });
        }
        for (int i = 0; i < quick; ++i) {
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                const ProcessResult r =
                    win_test::run_tolerant({child_path(), "exit", "0", "quick"}, *options, ChildOutput::Capture);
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
        ResetEvent(release);
        CHECK_EQ(quick_after_release.load(), 0);
        CHECK_EQ(quick_wrong.load(), 0);
        CHECK_EQ(holders_wrong.load(), 0);
    }
    CloseHandle(release);
}

// Children that never end, or whose own child holds the output pipe open after they
// exit, are ended at the limit with everything they started. Wine starts a process in
// about 100 ms, hence a limit of 2 s rather than a fraction of one.
void hung_child_is_ended_at_the_limit() {
    struct Row {
        const char* label;
        std::vector<std::string> args;
        ChildOutput output;
        bool prints_its_child;
    };
    const std::vector<Row> table = {
        {"never exits", {"hang"}, ChildOutput::Discard, false},
        {"never exits, output captured", {"hang"}, ChildOutput::Capture, false},
        {"exits, its child holds the pipe", {"hold-output", "exit"}, ChildOutput::Capture, true},
        {"hangs with a child of its own", {"hold-output", "hang"}, ChildOutput::Capture, true},
    };
    const auto options = platform::make_hidden_launch_options(std::chrono::milliseconds(2000));
    for (const Row& row : table) {
        harness::current_row() = row.label;
        std::vector<std::string> argv = {child_path()};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const ProcessResult r = win_test::run_tolerant(argv, *options, row.output);
        CHECK(r.started);
        CHECK(r.timed_out);
        CHECK_EQ(r.exit_code, -1);
        if (!row.prints_its_child) continue;
        const DWORD pid = std::strtoul(r.output.c_str(), nullptr, 10);
        if (!CHECK(pid != 0)) continue;
        HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, pid);
        // Gone already, or ends at once: it must not be left running.
        if (grandchild != nullptr) {
            CHECK_EQ(WaitForSingleObject(grandchild, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
            CloseHandle(grandchild);
        }
    }
}

}  // namespace

int main() {
    return harness::run({
        {"arguments_reach_the_child_one_by_one", arguments_reach_the_child_one_by_one},
        {"exit_status_and_captured_output", exit_status_and_captured_output},
        {"output_larger_than_the_pipe_is_read_whole", output_larger_than_the_pipe_is_read_whole},
        {"programs_that_cannot_start", programs_that_cannot_start},
        {"program_found_by_name", program_found_by_name},
        {"child_sees_hidden_window_and_null_device", child_sees_hidden_window_and_null_device},
        {"concurrent_children_never_hold_each_others_pipe", concurrent_children_never_hold_each_others_pipe},
        {"hung_child_is_ended_at_the_limit", hung_child_is_ended_at_the_limit},
    });
}
