#pragma once
// What a live host is: its MAC text from the ARP table and a device guess from its ports.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/result_list.h"
#include "platform/process.h"

namespace discovery {

struct PortLabel {
    std::uint16_t port;
    std::string_view label;
};

// Trial order, not ascending: the first accepting port decides.
inline constexpr auto ports = std::to_array<PortLabel>({
    {80, "Router/Admin"},
    {554, "\U0001F4F7 Camera"},
    {8000, "\U0001F4F7 Hikvision"},
    {37777, "\U0001F4F7 Dahua"},
    {9100, "\U0001F5A8\uFE0F Printer"},
    {445, "\U0001F4BB PC"},
    {3389, "\U0001F4BB Remote"},
});

inline constexpr std::string_view kNetworkDevice = "Network Device";

// False for address texts the utilities would read as an option ("-..." and, on
// Windows, "/..."); such an address is never handed to ping or arp.
bool safe_as_argument(std::string_view address);

// Whether `address` is four decimal numbers 0 to 255 joined by dots, without leading zeros
// or anything around them: the only texts that ever reach ping.
bool is_plain_ipv4(std::string_view address);

std::vector<std::string> ping_command(const std::string& address);

// Whether Windows' ping printed a reply from `address` in `raw_output`: a line that holds
// the address whole and "TTL=", which every language's reply line keeps. Its exit status
// is 0 on more than replies: "Destination host unreachable." from this PC's own address,
// and (Wine) "Request timed out.".
bool ping_output_shows_reply(std::string_view raw_output, std::string_view address);

std::vector<std::string> arp_command(const std::string& address);

// The MAC text picked out of the arp utility's output for `address`: the first MAC address
// word of the first line that holds the address whole and has one, upper-cased; or "Unknown".
std::string parse_arp_output(std::string_view raw_output, std::string_view address);

std::string get_mac_address(const std::string& ip, const platform::LaunchOptions& startupinfo);
std::string identify_device(const std::string& ip);

}  // namespace discovery
