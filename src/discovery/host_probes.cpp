#include "discovery/host_probes.h"

#include <chrono>

#include "platform/sockets.h"
#include "platform/text.h"

namespace discovery {

const std::array<PortLabel, 7> ports = {{
    {80, "Router/Admin"},
    {554, "\U0001F4F7 Camera"},
    {8000, "\U0001F4F7 Hikvision"},
    {37777, "\U0001F4F7 Dahua"},
    {9100, "\U0001F5A8\uFE0F Printer"},
    {445, "\U0001F4BB PC"},
    {3389, "\U0001F4BB Remote"},
}};

namespace {
constexpr std::chrono::milliseconds kConnectTimeout{10};
}

bool safe_as_argument(std::string_view address) {
    if (address.empty()) return true;
#ifdef _WIN32
    if (address.front() == '/') return false;
#endif
    return address.front() != '-';
}

std::vector<std::string> ping_command(const std::string& address) {
#ifdef _WIN32
    return {"ping", "-n", "1", "-w", "60", address};
#else
    // iputils: one echo request, 60 ms for its reply, no reverse lookup.
    return {"ping", "-c", "1", "-W", "0.06", "-n", address};
#endif
}

std::vector<std::string> arp_command(const std::string& address) {
#ifdef _WIN32
    return {"arp", "-a", address};
#else
    // net-tools' -a prints a host name first, which could hold a "-"; -n keeps the
    // address there and saves a DNS lookup per host.
    return {"arp", "-an", address};
#endif
}

std::string parse_arp_output(std::string_view raw_output, std::string_view address) {
    const std::u32string text = platform::text::to_utf32(platform::text::decode_cp1255(raw_output));
    const std::u32string needle = platform::text::to_utf32(address);

    std::size_t line_start = 0;
    while (line_start <= text.size()) {
        std::size_t line_end = text.find(U'\n', line_start);
        if (line_end == std::u32string::npos) line_end = text.size();
        const std::u32string_view line(text.data() + line_start, line_end - line_start);

        if (line.find(needle) != std::u32string_view::npos) {
            std::size_t i = 0;
            while (i < line.size()) {
                while (i < line.size() && platform::text::is_white_space(line[i])) ++i;
                const std::size_t word_start = i;
                while (i < line.size() && !platform::text::is_white_space(line[i])) ++i;
                const std::u32string_view word = line.substr(word_start, i - word_start);
                if (word.find_first_of(U"-:") != std::u32string_view::npos) {
                    return platform::text::to_upper(platform::text::to_utf8(word));
                }
            }
        }
        line_start = line_end + 1;
    }
    return std::string(kUnknownMac);
}

std::string get_mac_address(const std::string& ip, const platform::LaunchOptions& startupinfo) {
    try {
        if (!safe_as_argument(ip)) return std::string(kUnknownMac);
        const platform::ProcessResult arp =
            platform::run_process(arp_command(ip), startupinfo, platform::ChildOutput::Capture);
        if (!arp.started || arp.exit_code != 0) return std::string(kUnknownMac);
        return parse_arp_output(arp.output, ip);
    } catch (...) {
        return std::string(kUnknownMac);
    }
}

std::string identify_device(const std::string& ip) {
    for (const PortLabel& entry : ports) {
        try {
            if (platform::tcp_connect_probe(ip, entry.port, kConnectTimeout) == 0) return std::string(entry.label);
        } catch (...) {
            // A failed attempt is a miss; the next port is tried.
        }
    }
    return std::string(kNetworkDevice);
}

}  // namespace discovery
