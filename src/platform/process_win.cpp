// Windows process creation: CreateProcessW with a per-start handle list, each child in a
// job of its own so that it can be ended with everything it started.

#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

struct LaunchOptions::Native {
    STARTUPINFOW startup_info;
};

LaunchOptions::LaunchOptions(std::chrono::milliseconds child_time_limit)
    : native_(std::make_unique<Native>()), child_time_limit_(child_time_limit) {
    STARTUPINFOW& si = native_->startup_info;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
}

LaunchOptions::~LaunchOptions() = default;

std::unique_ptr<LaunchOptions> make_hidden_launch_options(std::chrono::milliseconds child_time_limit) {
    return std::make_unique<LaunchOptions>(child_time_limit);
}

namespace {

// Closes a handle when it goes out of scope.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return h_; }
    void reset(HANDLE h = nullptr) {
        if (h_ != nullptr) CloseHandle(h_);
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

private:
    HANDLE h_ = nullptr;
};

bool needs_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// One argument as CommandLineToArgvW and the C runtime read it back: backslashes are
// literal unless a run of them precedes a quote, where each one is doubled and the quote
// escaped; a run at the end of a quoted argument is doubled so the closing quote stays.
void append_quoted(std::string& line, std::string_view arg) {
    if (!needs_quotes(arg)) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

// The program name is parsed by simpler rules (no escapes): quote it whole when needed.
// A quote in it could never name a file, and would let the rest pass as other words.
bool append_program(std::string& line, std::string_view program) {
    if (program.empty() || program.find('"') != std::string_view::npos) return false;
    if (program.find_first_of(" \t") != std::string_view::npos) {
        line += '"';
        line += program;
        line += '"';
    } else {
        line += program;
    }
    return true;
}

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::mutex system_folder_mutex;
std::string system_folder_for_tests;  // guarded by system_folder_mutex

std::string system_folder() {
    {
        const std::lock_guard lock(system_folder_mutex);
        if (!system_folder_for_tests.empty()) return system_folder_for_tests;
    }
    std::wstring folder(MAX_PATH, L'\0');
    UINT n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n >= folder.size()) {
        folder.resize(n);
        n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    if (n == 0 || n >= folder.size()) return {};
    folder.resize(n);
    return narrow(folder);
}

// A bare name, which CreateProcessW would look for beside this program and in the
// current folder before the system folder.
bool is_bare_name(std::string_view program) { return program.find_first_of("\\/:") == std::string_view::npos; }

bool build_command_line(const std::vector<std::string>& argv, std::wstring& out) {
    std::string line;
    for (const std::string& arg : argv) {
        // A NUL would end the command line early and drop the arguments after it.
        if (arg.find('\0') != std::string::npos) return false;
    }
    if (!append_program(line, argv.front())) return false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        line += ' ';
        append_quoted(line, argv[i]);
    }
    out = widen(line);
    return !out.empty();
}

using Clock = std::chrono::steady_clock;

DWORD milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // INFINITE (0xFFFFFFFF) must never come out of a finite limit.
    return static_cast<DWORD>(std::clamp<decltype(left)>(left, 0, INFINITE - 1));
}

enum class Outcome { Done, TimedOut, Failed };

constexpr auto kLongestStartPause = std::chrono::milliseconds(50);

bool lacks_resources(DWORD error) { return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_NO_SYSTEM_RESOURCES; }

// The output pipe: an anonymous pipe cannot be read with a time-out, so the reading end
// is a named pipe opened for overlapped reads; the child gets an ordinary writing end.
bool make_output_pipe(OwnedHandle& read_end, OwnedHandle& write_end) {
    static std::atomic<unsigned> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\corvane-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
    constexpr DWORD open_mode = PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
    constexpr DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    read_end.reset(CreateNamedPipeW(name.c_str(), open_mode, pipe_mode, 1, 0, 64 * 1024, 0, nullptr));
    if (read_end.get() == nullptr) return false;
    OwnedHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (connected.get() == nullptr) return false;
    OVERLAPPED connect{};
    connect.hEvent = connected.get();
    const DWORD connect_error = ConnectNamedPipe(read_end.get(), &connect) ? ERROR_SUCCESS : GetLastError();
    if (connect_error != ERROR_SUCCESS && connect_error != ERROR_IO_PENDING && connect_error != ERROR_PIPE_CONNECTED) {
        return false;
    }
    write_end.reset(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (connect_error == ERROR_IO_PENDING) {
        DWORD unused = 0;
        if (write_end.get() == nullptr) CancelIoEx(read_end.get(), &connect);
        if (!GetOverlappedResult(read_end.get(), &connect, &unused, TRUE)) return false;
    }
    return write_end.get() != nullptr &&
           SetHandleInformation(write_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

// Reads the pipe until every writer has closed it or the deadline has passed; keeps the
// first kMaxCapturedOutput bytes.
Outcome read_until(HANDLE pipe, Clock::time_point deadline, std::string& output) {
    OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (event.get() == nullptr) return Outcome::Failed;
    std::array<char, 16384> buffer;
    for (;;) {
        OVERLAPPED read{};
        read.hEvent = event.get();
        DWORD got = 0;
        if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &read)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return Outcome::Done;
            if (error != ERROR_IO_PENDING) return Outcome::Failed;
            const DWORD waited = WaitForSingleObject(event.get(), milliseconds_until(deadline));
            if (waited != WAIT_OBJECT_0) {
                // The read must be over before `read` and `buffer` go away.
                CancelIoEx(pipe, &read);
                GetOverlappedResult(pipe, &read, &got, TRUE);
                return waited == WAIT_TIMEOUT ? Outcome::TimedOut : Outcome::Failed;
            }
        }
        if (!GetOverlappedResult(pipe, &read, &got, FALSE)) {
            return GetLastError() == ERROR_BROKEN_PIPE ? Outcome::Done : Outcome::Failed;
        }
        const std::size_t room = kMaxCapturedOutput - std::min(output.size(), kMaxCapturedOutput);
        output.append(buffer.data(), std::min<std::size_t>(room, got));
    }
}

}  // namespace

std::string system_program_path(std::string_view name) {
    std::string folder = system_folder();
    if (folder.empty() || name.empty() || !is_bare_name(name)) return {};
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    folder += name;
    if (name.find('.') == std::string_view::npos) folder += ".exe";
    return folder;
}

std::string set_system_folder_for_tests(std::string folder) {
    const std::lock_guard lock(system_folder_mutex);
    std::swap(system_folder_for_tests, folder);
    return folder;
}

ProcessResult run_process(const std::vector<std::string>& argv, const LaunchOptions& options, ChildOutput output) {
    ProcessResult result;
    if (argv.empty()) return result;
    // A system program by its full path, named as the application too, so that nothing
    // is searched for.
    std::vector<std::string> resolved_argv;
    std::wstring application;
    const std::vector<std::string>* command = &argv;
    if (is_bare_name(argv.front())) {
        resolved_argv = argv;
        resolved_argv.front() = system_program_path(argv.front());
        application = widen(resolved_argv.front());
        if (application.empty()) return result;
        command = &resolved_argv;
    }
    std::wstring command_line;
    if (!build_command_line(*command, command_line)) return result;

    // Inheritable handles, but only the ones in this start's handle list reach the child,
    // so a child started at the same moment by another thread never holds this pipe open.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
    if (null_device.get() == nullptr) return result;

    OwnedHandle pipe_read;
    OwnedHandle pipe_write;
    if (output == ChildOutput::Capture && !make_output_pipe(pipe_read, pipe_write)) return result;

    // The shared record is only read: this start gets a copy with its own handles.
    STARTUPINFOEXW startup{};
    startup.StartupInfo = options.native().startup_info;
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = pipe_write.get() != nullptr ? pipe_write.get() : null_device.get();
    startup.StartupInfo.hStdError = null_device.get();

    // The list must not name a handle twice, and must outlive CreateProcessW.
    std::array<HANDLE, 2> inherited{null_device.get(), pipe_write.get()};
    const DWORD inherited_count = pipe_write.get() != nullptr ? 2 : 1;

    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_storage(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (list_size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return result;
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { DeleteProcThreadAttributeList(list); }
    } list_guard{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
        return result;
    }
    startup.lpAttributeList = list;

    // Without an application name (a program given with its folder) CreateProcessW takes
    // the program from the command line, appending ".exe" when the name has none.
    // CREATE_NO_WINDOW: a console child of a GUI program then gets no console at all,
    // where SW_HIDE alone can still flash one (e.g. with Windows Terminal as default).
    // CREATE_SUSPENDED: the child joins its job before it can start anything of its own.
    PROCESS_INFORMATION info{};
    const auto start = [&] {
        return CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(), nullptr,
                              nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_SUSPENDED,
                              nullptr, nullptr, &startup.StartupInfo, &info) != FALSE;
    };
    // Out of memory or system resources says nothing about the address: others' children
    // end meanwhile and make room. Tried again within the time limit.
    const Clock::time_point last_try = Clock::now() + options.child_time_limit();
    bool started = start();
    for (auto pause = std::chrono::milliseconds(1);
         !started && lacks_resources(GetLastError()) && Clock::now() + pause < last_try;
         pause = std::min(pause * 2, kLongestStartPause)) {
        Sleep(static_cast<DWORD>(pause.count()));
        started = start();
    }
    if (!started) return result;
    OwnedHandle process(info.hProcess);
    OwnedHandle thread(info.hThread);
    // Without a job (a system that refuses nested jobs) only the child itself can be ended.
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (job.get() != nullptr && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
    const auto end_child = [&] {
        if (job.get() == nullptr || !TerminateJobObject(job.get(), 1)) TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    };
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        end_child();
        return result;
    }
    thread.reset();
    result.started = true;
    const Clock::time_point deadline = Clock::now() + options.child_time_limit();
    // The child has its own copy now; ours would keep the pipe from ever reaching its end.
    pipe_write.reset();
    null_device.reset();

    Outcome outcome = Outcome::Done;
    if (pipe_read.get() != nullptr) {
        // Also ends when the child has exited but something it started holds the pipe.
        outcome = read_until(pipe_read.get(), deadline, result.output);
    }
    pipe_read.reset();
    if (outcome == Outcome::Done) {
        const DWORD waited = WaitForSingleObject(process.get(), milliseconds_until(deadline));
        DWORD exit_code = 0;
        if (waited == WAIT_OBJECT_0) {
            if (GetExitCodeProcess(process.get(), &exit_code)) result.exit_code = static_cast<int>(exit_code);
            return result;
        }
        outcome = waited == WAIT_TIMEOUT ? Outcome::TimedOut : Outcome::Failed;
    }
    // Out of time, or reading failed: a child left running could block on a full pipe.
    end_child();
    result.timed_out = outcome == Outcome::TimedOut;
    return result;
}

}  // namespace platform
