// Stand-ins for `ping` and `arp` that tests put first on PATH. One program, two names;
// it acts by the name it was started as. Driven by the folder in FAKE_NET_DIR:
//   hosts               lines "ADDRESS DELAY_MS": ping exits 0 for these after DELAY_MS
//   dead_delay_ms       how long ping takes for an address not listed (default 0)
//   ping_hangs          one address a line: ping never ends for these
//   arp_output          what arp prints (raw bytes); arp_exit: its exit status (default 0)
//   arp_output.ADDRESS  what arp prints for that address, if present
//   arp_leaves_holder   if present, arp first starts a process that keeps arp's standard
//                       output open and sleeps for ever, and writes its PID to holder_pid
//   log                 one line per run: "TOOL START_NS END_NS ARG1<US>ARG2..." (US = 0x1f)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string dir() {
    const char* value = std::getenv("FAKE_NET_DIR");
    return value ? value : ".";
}

std::string read_file(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void log_run(const std::string& tool, long long start, int argc, char** argv) {
    std::string line = tool + " " + std::to_string(start) + " " + std::to_string(now_ns()) + " ";
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += '\x1f';
        line += argv[i];
    }
    line += '\n';
    const int fd = ::open((dir() + "/log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write with O_APPEND keeps concurrent runs' lines whole.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

[[noreturn]] void sleep_for_ever() {
    for (;;) ::pause();
}

int fake_ping(const std::string& address) {
    bool found = false;
    std::istringstream hanging(read_file(dir() + "/ping_hangs", found));
    for (std::string listed; hanging >> listed;) {
        if (listed == address) sleep_for_ever();
    }
    std::istringstream hosts(read_file(dir() + "/hosts", found));
    std::string listed;
    long delay_ms = 0;
    while (hosts >> listed >> delay_ms) {
        if (listed == address) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            return 0;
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
        const pid_t holder = ::fork();
        if (holder == 0) sleep_for_ever();  // inherits standard output and keeps it open
        const std::string pid = std::to_string(holder) + "\n";
        const int fd = ::open((dir() + "/holder_pid").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, pid.data(), pid.size());
            ::close(fd);
        }
    }
    std::string output = read_file(dir() + "/arp_output." + address, found);
    if (!found) output = read_file(dir() + "/arp_output", found);
    std::fwrite(output.data(), 1, output.size(), stdout);
    const std::string status = read_file(dir() + "/arp_exit", found);
    return found ? std::atoi(status.c_str()) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const long long start = now_ns();
    std::string tool = argv[0];
    if (const auto slash = tool.rfind('/'); slash != std::string::npos) tool = tool.substr(slash + 1);
    const std::string address = argc > 1 ? argv[argc - 1] : "";
    const int status = tool == "arp" ? fake_arp(address) : fake_ping(address);
    std::fflush(stdout);
    log_run(tool, start, argc, argv);
    return status;
}
