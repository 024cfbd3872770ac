// Stand-ins for `ping` and `arp` that tests put first on PATH (on Windows: in the folder
// they make the system folder, fake_net.h). One program, two names; it acts by the name
// it was started as. Driven by the folder in FAKE_NET_DIR:
//   hosts               lines "ADDRESS DELAY_MS": ping exits 0 for these after DELAY_MS,
//                       printing a reply line as Windows' ping does
//   unreachable         one address a line: ping prints Windows' "Destination host
//                       unreachable." from another address for these, and exits 0 as it does
//   dead_delay_ms       how long ping takes for an address not listed (default 0)
//   ping_hangs          one address a line: ping never ends for these
//   held                one address a line: ping answers for these once released.ADDRESS
//                       exists (the test orders replies with that, however slowly the
//                       system starts processes)
//   arp_output          what arp prints (raw bytes); arp_exit: its exit status (default 0)
//   arp_output.ADDRESS  what arp prints for that address, if present
//   arp_leaves_holder   if present, arp first starts a process that keeps arp's standard
//                       output open and sleeps for ever, and writes its PID to holder_pid
//   log                 one line per run: "TOOL START_NS END_NS ARG1<US>ARG2..." (US = 0x1f)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Paths and arguments are UTF-8 here, as the tests write and read them.
std::wstring widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}
#endif

std::string dir() {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(L"FAKE_NET_DIR");
    return value ? narrow(value) : ".";
#else
    const char* value = std::getenv("FAKE_NET_DIR");
    return value ? value : ".";
#endif
}

std::string read_file(const std::string& path, bool& found) {
#ifdef _WIN32
    const HANDLE file =
        CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    found = file != INVALID_HANDLE_VALUE;
    std::string text;
    if (!found) return text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
#else
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
#endif
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void log_run(const std::string& tool, long long start, const std::vector<std::string>& args) {
    std::string line = tool + " " + std::to_string(start) + " " + std::to_string(now_ns()) + " ";
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i > 1) line += '\x1f';
        line += args[i];
    }
    line += '\n';
#ifdef _WIN32
    // Every write of a handle opened for appending only lands whole at the end of the file.
    // Under Wine, opening it now and then fails while other runs open it too: try again.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        if (attempt > 0) Sleep(5);
        file = CreateFileW(widen(dir() + "/log").c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
#else
    const int fd = ::open((dir() + "/log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write with O_APPEND keeps concurrent runs' lines whole.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
#endif
}

[[noreturn]] void sleep_for_ever() {
#ifdef _WIN32
    for (;;) Sleep(INFINITE);
#else
    for (;;) ::pause();
#endif
}

#ifdef _WIN32
// This program again, as "--hold": it inherits standard output and keeps it open.
unsigned long start_holder() {
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 0;
    std::wstring command = L"\"" + std::wstring(self) + L"\" --hold";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info))
        return 0;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
}
#endif

int reply(const std::string& address) {
    std::printf("\r\nPinging %s with 32 bytes of data:\r\nReply from %s: bytes=32 time<1ms TTL=128\r\n",
                address.c_str(), address.c_str());
    return 0;
}

int fake_ping(const std::string& address) {
    bool found = false;
    std::istringstream unreachable(read_file(dir() + "/unreachable", found));
    for (std::string listed; unreachable >> listed;) {
        if (listed != address) continue;
        std::printf(
            "\r\nPinging %s with 32 bytes of data:\r\nReply from 192.0.2.99: Destination host "
            "unreachable.\r\n",
            address.c_str());
        return 0;
    }
    std::istringstream hanging(read_file(dir() + "/ping_hangs", found));
    for (std::string listed; hanging >> listed;) {
        if (listed == address) sleep_for_ever();
    }
    std::istringstream held(read_file(dir() + "/held", found));
    for (std::string listed; held >> listed;) {
        if (listed != address) continue;
        for (;;) {
            read_file(dir() + "/released." + address, found);
            if (found) return reply(address);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::istringstream hosts(read_file(dir() + "/hosts", found));
    std::string listed;
    long delay_ms = 0;
    while (hosts >> listed >> delay_ms) {
        if (listed == address) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            return reply(address);
        }
    }
    const std::string dead_delay = read_file(dir() + "/dead_delay_ms", found);
    if (found) std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(dead_delay.c_str())));
    return 1;
}

int fake_arp(const std::string& address) {
    bool found = false;
    read_file(dir() + "/arp_leaves_holder", found);
    if (found) {
#ifdef _WIN32
        const std::string pid = std::to_string(start_holder()) + "\n";
        const HANDLE file =
            CreateFileW(widen(dir() + "/holder_pid").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
            CloseHandle(file);
        }
#else
        const pid_t holder = ::fork();
        if (holder == 0) sleep_for_ever();  // inherits standard output and keeps it open
        const std::string pid = std::to_string(holder) + "\n";
        const int fd = ::open((dir() + "/holder_pid").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, pid.data(), pid.size());
            ::close(fd);
        }
#endif
    }
    std::string output = read_file(dir() + "/arp_output." + address, found);
    if (!found) output = read_file(dir() + "/arp_output", found);
#ifdef _WIN32
    // Raw bytes: the C runtime's text mode would turn every "\n" into "\r\n".
    DWORD written = 0;
    if (!output.empty())
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), output.data(), static_cast<DWORD>(output.size()), &written, nullptr);
#else
    std::fwrite(output.data(), 1, output.size(), stdout);
#endif
    const std::string status = read_file(dir() + "/arp_exit", found);
    return found ? std::atoi(status.c_str()) : 0;
}

int run(const std::vector<std::string>& args, long long start) {
    if (args.size() == 2 && args[1] == "--hold") sleep_for_ever();
    std::string tool = args.empty() ? std::string() : args[0];
    if (const auto slash = tool.find_last_of("/\\"); slash != std::string::npos) tool = tool.substr(slash + 1);
    if (tool.size() > 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0) tool.resize(tool.size() - 4);
    const std::string address = args.size() > 1 ? args.back() : "";
    const int status = tool == "arp" ? fake_arp(address) : fake_ping(address);
    std::fflush(stdout);
    log_run(tool, start, args);
    return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    const long long start = now_ns();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
    return run(args, start);
}
#else
int main(int argc, char** argv) {
    const long long start = now_ns();
    return run(std::vector<std::string>(argv, argv + argc), start);
}
#endif
