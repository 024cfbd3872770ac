// Windows process creation: CreateProcessW with a per-start handle list.

#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <string_view>

namespace platform {

struct LaunchOptions::Native {
    STARTUPINFOW startup_info;
};

LaunchOptions::LaunchOptions() : native_(std::make_unique<Native>()) {
    STARTUPINFOW& si = native_->startup_info;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
}

LaunchOptions::~LaunchOptions() = default;

std::unique_ptr<LaunchOptions> make_hidden_launch_options() {
    return std::make_unique<LaunchOptions>();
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
        h_ = h;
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

// Reads the pipe until every writer has closed it; false on a read error.
bool read_to_end(HANDLE pipe, std::string& output) {
    std::array<char, 4096> buffer;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return GetLastError() == ERROR_BROKEN_PIPE;
        }
        if (got == 0) return true;
        output.append(buffer.data(), got);
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const LaunchOptions& options,
                          ChildOutput output) {
    ProcessResult result;
    if (argv.empty()) return result;
    std::wstring command_line;
    if (!build_command_line(argv, command_line)) return result;

    // Inheritable handles, but only the ones in this start's handle list reach the child,
    // so a child started at the same moment by another thread never holds this pipe open.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                        OPEN_EXISTING, 0, nullptr));
    if (null_device.get() == nullptr) return result;

    OwnedHandle pipe_read;
    OwnedHandle pipe_write;
    if (output == ChildOutput::Capture) {
        HANDLE r = nullptr;
        HANDLE w = nullptr;
        if (!CreatePipe(&r, &w, nullptr, 0)) return result;
        pipe_read.reset(r);
        pipe_write.reset(w);
        if (!SetHandleInformation(w, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return result;
    }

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

    // No application name: CreateProcessW takes the program from the command line and
    // searches for it (the caller's directory, the current directory, the system
    // directories, then PATH), appending ".exe" when the name has no extension.
    // CREATE_NO_WINDOW: a console child of a GUI program then gets no console at all,
    // where SW_HIDE alone can still flash one (e.g. with Windows Terminal as default).
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
        return result;
    }
    result.started = true;
    OwnedHandle process(info.hProcess);
    CloseHandle(info.hThread);
    // The child has its own copy now; ours would keep the pipe from ever reaching its end.
    pipe_write.reset();
    null_device.reset();

    bool output_complete = true;
    if (pipe_read.get() != nullptr) {
        output_complete = read_to_end(pipe_read.get(), result.output);
        if (!output_complete) TerminateProcess(process.get(), 1);
    }
    pipe_read.reset();

    DWORD exit_code = 0;
    if (WaitForSingleObject(process.get(), INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.get(), &exit_code) && output_complete) {
        result.exit_code = static_cast<int>(exit_code);
    }
    return result;
}

}  // namespace platform
