#pragma once
// What a live host is: its MAC text from the ARP table and a device guess from its ports.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace discovery {

struct PortLabel {
    std::uint16_t port;
    std::string_view label;
};

// Trial order, not ascending: the first accepting port decides.
extern const std::array<PortLabel, 7> ports;

inline constexpr std::string_view kUnknownMac = "Unknown";
inline constexpr std::string_view kNetworkDevice = "Network Device";

// False for address texts the utilities would read as an option ("-..." and, on
// Windows, "/..."); such an address is never handed to ping or arp.
bool safe_as_argument(std::string_view address);

std::vector<std::string> ping_command(const std::string& address);
std::vector<std::string> arp_command(const std::string& address);

// The MAC text picked out of the arp utility's output for `address`: the first MAC address
// word of the first line that holds the address whole and has one, upper-cased; or "Unknown".
std::string parse_arp_output(std::string_view raw_output, std::string_view address);

std::string get_mac_address(const std::string& ip, const platform::LaunchOptions& startupinfo);
std::string identify_device(const std::string& ip);

}  // namespace discovery
