#include "discovery/host_probes.h"

#include <chrono>
#include <optional>

#include "discovery/mac_vendor.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace discovery {

namespace {

namespace text = platform::text;

constexpr std::chrono::milliseconds kConnectTimeout{10};

// Words are runs of characters without Unicode white space.
std::optional<std::string_view> first_mac_address_word(std::string_view utf8_line) {
    std::size_t pos = 0;
    while (pos < utf8_line.size()) {
        std::size_t next = pos;
        if (text::is_white_space(text::next_code_point(utf8_line, next))) {
            pos = next;
            continue;
        }
        const std::size_t word_start = pos;
        while (pos < utf8_line.size()) {
            next = pos;
            if (text::is_white_space(text::next_code_point(utf8_line, next))) break;
            pos = next;
        }
        const std::string_view word = utf8_line.substr(word_start, pos - word_start);
        if (parse_mac_address(word)) return word;
    }
    return std::nullopt;
}

bool continues_an_address(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The address stands whole in the line: 10.0.0.1 is in "(10.0.0.1)" but not in "10.0.0.15",
// "110.0.0.1" or Windows' "Interface: 10.0.0.15" header.
bool holds_address(std::string_view line, std::string_view address) {
    for (std::size_t at = line.find(address); at != std::string_view::npos; at = line.find(address, at + 1)) {
        const std::size_t after = at + address.size();
        if ((at == 0 || !continues_an_address(line[at - 1])) &&
            (after == line.size() || !continues_an_address(line[after])))
            return true;
    }
    return false;
}

}  // namespace

bool is_plain_ipv4(std::string_view address) {
    int parts = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = at;
        int value = 0;
        while (at < address.size() && address[at] >= '0' && address[at] <= '9' && at - start < 3)
            value = value * 10 + (address[at++] - '0');
        const std::size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && address[start] == '0')) return false;
        if (++parts == 4) return at == address.size();
        if (at == address.size() || address[at] != '.') return false;
        ++at;
    }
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

bool ping_output_shows_reply(std::string_view raw_output, std::string_view address) {
    if (address.empty()) return false;
    // The address and "TTL=" are ASCII in every code page ping prints in, and no byte of a
    // multi-byte character is a digit, a dot or "=", so the raw bytes are searched.
    std::size_t line_start = 0;
    while (line_start <= raw_output.size()) {
        const std::size_t line_feed = raw_output.find('\n', line_start);
        const std::size_t line_end = line_feed == std::string_view::npos ? raw_output.size() : line_feed;
        const std::string_view line = raw_output.substr(line_start, line_end - line_start);
        if (line.find("TTL=") != std::string_view::npos && holds_address(line, address)) return true;
        if (line_feed == std::string_view::npos) break;
        line_start = line_feed + 1;
    }
    return false;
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
    // Malformed UTF-8 in the address becomes U+FFFD, which code page 1255 never yields.
    const std::string needle = text::to_utf8(text::to_utf32(address));
    // One line at a time, so that only a line is ever decoded. A line feed is the byte
    // 0x0A in code page 1255 and in UTF-8 alike, so the raw output is cut where the
    // decoded text would be.
    std::size_t line_start = 0;
    for (;;) {
        const std::size_t line_feed = raw_output.find('\n', line_start);
        const std::size_t line_end = line_feed == std::string_view::npos ? raw_output.size() : line_feed;
        const std::string line = text::decode_cp1255(raw_output.substr(line_start, line_end - line_start));
        if (holds_address(line, needle)) {
            if (const auto word = first_mac_address_word(line)) return text::upper_case_cp1255(*word);
        }
        if (line_feed == std::string_view::npos) break;
        line_start = line_feed + 1;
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
    try {
        // Once per host, not per port: a name that takes the resolver long costs it once.
        const std::optional<platform::Ipv4Address> address = platform::resolve_ipv4(ip);
        if (!address) return std::string(kNetworkDevice);
        for (const PortLabel& entry : ports) {
            try {
                if (platform::tcp_connect_probe(*address, entry.port, kConnectTimeout) == 0) {
                    return std::string(entry.label);
                }
            } catch (...) {
                // A failed attempt is a miss; the next port is tried.
            }
        }
    } catch (...) {
        // Resolution failed in some other way: no port is tried.
    }
    return std::string(kNetworkDevice);
}

}  // namespace discovery
