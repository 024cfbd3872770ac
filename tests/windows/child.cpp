// A child program for the process tests. It writes with WriteFile to its standard output
// handle, so the C runtime's text mode never changes the bytes.
//   args ARG...        its arguments as the C runtime and as CommandLineToArgvW read them,
//                      one "=<UTF-8 hex>" line each, under the headings "crt" and "shell"
//   exit CODE [TEXT]   writes TEXT, exits with CODE
//   bytes N            writes N bytes (a repeating pattern)
//   startupinfo        describes its startup record and standard handles
//   wait-event NAME    waits (at most 60 s) until the named event is set
//   hang               never exits
//   hold-output THEN   starts a copy of itself that hangs holding this one's standard
//                      output, writes that copy's process ID, then exits 0 (THEN=exit) or
//                      hangs too (THEN=hang)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void write_out(const std::string& bytes) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr)) return;
        done += wrote;
    }
}

std::string hex_line(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string line = "=";
    for (unsigned char c : bytes) {
        line += digits[c >> 4];
        line += digits[c & 15];
    }
    return line + "\n";
}

const char* type_of(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_DISK: return "disk";
    default: return "unknown";
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"args") {
        std::string text = "crt\n";
        for (int i = 2; i < argc; ++i) text += hex_line(utf8(argv[i]));
        text += "shell\n";
        int count = 0;
        wchar_t** parsed = CommandLineToArgvW(GetCommandLineW(), &count);
        for (int i = 2; parsed != nullptr && i < count; ++i) text += hex_line(utf8(parsed[i]));
        LocalFree(parsed);
        write_out(text);
        return 0;
    }
    if (mode == L"exit" && argc > 2) {
        if (argc > 3) write_out(utf8(argv[3]));
        return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
    }
    if (mode == L"bytes" && argc > 2) {
        const unsigned long n = std::wcstoul(argv[2], nullptr, 10);
        std::string bytes(n, '\0');
        for (unsigned long i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        write_out(bytes);
        return 0;
    }
    if (mode == L"startupinfo") {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        GetStartupInfoW(&si);
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        char probe = 0;
        DWORD got = 1;
        const bool in_at_end = ReadFile(in, &probe, 1, &got, nullptr) && got == 0;
        std::string text = "show_window_flag=" + std::to_string((si.dwFlags & STARTF_USESHOWWINDOW) != 0) +
                           "\nshow_window=" + std::to_string(si.wShowWindow) + "\nstdin=" + type_of(in) +
                           "\nstdin_at_end=" + std::to_string(in_at_end) +
                           "\nstdout=" + type_of(GetStdHandle(STD_OUTPUT_HANDLE)) +
                           "\nstderr=" + type_of(GetStdHandle(STD_ERROR_HANDLE)) + "\n";
        write_out(text);
        return 0;
    }
    if (mode == L"hang") {
        Sleep(INFINITE);
        return 0;
    }
    if (mode == L"hold-output" && argc > 2) {
        wchar_t self[32768] = {};
        GetModuleFileNameW(nullptr, self, 32768);
        std::wstring command = L"\"" + std::wstring(self) + L"\" hang";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        SetHandleInformation(si.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &info)) return 4;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        write_out(std::to_string(info.dwProcessId) + "\n");
        if (std::wstring(argv[2]) == L"hang") Sleep(INFINITE);
        return 0;
    }
    if (mode == L"wait-event" && argc > 2) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        if (event == nullptr) return 2;
        const DWORD waited = WaitForSingleObject(event, 60000);
        CloseHandle(event);
        return waited == WAIT_OBJECT_0 ? 0 : 3;
    }
    return 100;
}
