// Windows process creation: CreateProcessW with a per-start handle list, each child in a
// job of its own so that it can be ended with everything it started.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/internal/process_native.h"
#include "platform/internal/utf16_win.h"

// The record's fields as LaunchOptions holds them.
static_assert(STARTF_USESHOWWINDOW == 0x1 && SW_HIDE == 0);

namespace platform {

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
    return native::narrow(folder);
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
    out = native::widen(line);
    return !out.empty();
}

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

DWORD wait_milliseconds(native::Clock::time_point deadline) {
    // INFINITE (0xFFFFFFFF) must never come out of a finite limit.
    return static_cast<DWORD>(native::milliseconds_until(deadline, INFINITE - 1));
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

namespace native {

struct Child::State {
    std::wstring application;  // empty: the program is named with its folder
    std::wstring command_line;
    OwnedHandle null_device;
    OwnedHandle pipe_read;
    OwnedHandle pipe_write;
    OwnedHandle read_done;
    std::array<HANDLE, 2> inherited{};  // must outlive CreateProcessW
    std::vector<unsigned char> list_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    STARTUPINFOEXW startup{};
    DWORD start_error = 0;
    OwnedHandle process;
    OwnedHandle job;
    bool ready = false;

    ~State() {
        if (list != nullptr) DeleteProcThreadAttributeList(list);
    }
    bool prepare(const std::vector<std::string>& argv, const LaunchOptions& options, ChildOutput output);
};

bool Child::State::prepare(const std::vector<std::string>& argv, const LaunchOptions& options, ChildOutput output) {
    if (argv.empty()) return false;
    // A system program by its full path, named as the application too, so that nothing is
    // searched for.
    std::vector<std::string> command = argv;
    if (is_bare_name(argv.front())) {
        command.front() = system_program_path(argv.front());
        application = widen(command.front());
        if (application.empty()) return false;
    }
    if (!build_command_line(command, command_line)) return false;

    // Inheritable handles, but only the ones in this start's handle list reach the child,
    // so a child started at the same moment by another thread never holds this pipe open.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    null_device.reset(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr));
    if (null_device.get() == nullptr) return false;
    if (output == ChildOutput::Capture) {
        read_done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (read_done.get() == nullptr || !make_output_pipe(pipe_read, pipe_write)) return false;
    }

    // This start's own record, made from the shared options, with its own handles.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = options.startup_flags() | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = options.show_window();
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = pipe_write.get() != nullptr ? pipe_write.get() : null_device.get();
    startup.StartupInfo.hStdError = null_device.get();

    // The list must not name a handle twice.
    inherited = {null_device.get(), pipe_write.get()};
    const DWORD inherited_count = pipe_write.get() != nullptr ? 2 : 1;
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    list_storage.resize(list_size);
    auto* storage = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (list_size == 0 || !InitializeProcThreadAttributeList(storage, 1, 0, &list_size)) return false;
    list = storage;
    startup.lpAttributeList = list;
    return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited_count * sizeof(HANDLE), nullptr, nullptr) != FALSE;
}

Child::Child(const std::vector<std::string>& argv, const LaunchOptions& options, ChildOutput output)
    : state_(std::make_unique<State>()) {
    state_->ready = state_->prepare(argv, options, output);
}

Child::~Child() = default;

bool Child::ready() const { return state_->ready; }

bool Child::start() {
    State& s = *state_;
    // CREATE_NO_WINDOW: a console child of a GUI program then gets no console at all,
    // where SW_HIDE alone can still flash one (e.g. with Windows Terminal as default).
    // CREATE_SUSPENDED: the child joins its job before it can start anything of its own.
    // Without an application name (a program given with its folder) CreateProcessW takes
    // the program from the command line, appending ".exe" when the name has none.
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(s.application.empty() ? nullptr : s.application.c_str(), s.command_line.data(), nullptr,
                        nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                        nullptr, &s.startup.StartupInfo, &info)) {
        s.start_error = GetLastError();
        return false;
    }
    s.start_error = ERROR_SUCCESS;
    s.process.reset(info.hProcess);
    OwnedHandle thread(info.hThread);
    // Without a job (a system that refuses nested jobs) only the child itself can be ended.
    s.job.reset(CreateJobObjectW(nullptr, nullptr));
    if (s.job.get() != nullptr && !AssignProcessToJobObject(s.job.get(), s.process.get())) s.job.reset();
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        end_tree();
        return false;
    }
    // The child has its own copies now; ours would keep the pipe from ever reaching its end.
    s.pipe_write.reset();
    s.null_device.reset();
    return true;
}

bool Child::refused_for_resources() const {
    return state_->start_error == ERROR_NOT_ENOUGH_MEMORY || state_->start_error == ERROR_NO_SYSTEM_RESOURCES;
}

Outcome Child::read(char* buffer, std::size_t size, Clock::time_point deadline, std::size_t& got) {
    got = 0;
    const HANDLE pipe = state_->pipe_read.get();
    if (pipe == nullptr) return Outcome::Done;
    DWORD n = 0;
    while (n == 0) {  // an empty write of the child's is not the end
        OVERLAPPED request{};
        request.hEvent = state_->read_done.get();
        if (!ReadFile(pipe, buffer, static_cast<DWORD>(size), nullptr, &request)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return Outcome::Done;
            if (error != ERROR_IO_PENDING) return Outcome::Failed;
            const DWORD waited = WaitForSingleObject(request.hEvent, wait_milliseconds(deadline));
            if (waited != WAIT_OBJECT_0) {
                // The read must be over before `request` and `buffer` go away.
                CancelIoEx(pipe, &request);
                GetOverlappedResult(pipe, &request, &n, TRUE);
                return waited == WAIT_TIMEOUT ? Outcome::TimedOut : Outcome::Failed;
            }
        }
        if (!GetOverlappedResult(pipe, &request, &n, FALSE)) {
            return GetLastError() == ERROR_BROKEN_PIPE ? Outcome::Done : Outcome::Failed;
        }
    }
    got = n;
    return Outcome::Done;
}

void Child::close_output() { state_->pipe_read.reset(); }

Outcome Child::wait(Clock::time_point deadline, int& exit_code) {
    const DWORD waited = WaitForSingleObject(state_->process.get(), wait_milliseconds(deadline));
    if (waited != WAIT_OBJECT_0) return waited == WAIT_TIMEOUT ? Outcome::TimedOut : Outcome::Failed;
    DWORD code = 0;
    if (GetExitCodeProcess(state_->process.get(), &code)) exit_code = static_cast<int>(code);
    return Outcome::Done;
}

void Child::end_tree() {
    State& s = *state_;
    if (s.job.get() == nullptr || !TerminateJobObject(s.job.get(), 1)) TerminateProcess(s.process.get(), 1);
    WaitForSingleObject(s.process.get(), INFINITE);
}

}  // namespace native

}  // namespace platform
