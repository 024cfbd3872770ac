#pragma once
// The vendor behind a MAC address, from the IEEE registry built into the program.

#include <cstdint>
#include <optional>
#include <string_view>

namespace discovery {

enum class MacKind { not_a_mac, private_address, unknown_vendor, known_vendor };

struct MacVendor {
    MacKind kind = MacKind::not_a_mac;
    std::string_view name;  // known_vendor only
};

// The 48 bits of a MAC address written as six pairs of hex digits, any case, joined by one
// separator throughout, ':' or '-' (Windows' arp); nullopt for any other text.
std::optional<std::uint64_t> parse_mac_address(std::string_view text);

// From the built-in IEEE registry table (MA-L, refined by MA-M/MA-S). mac_text as the
// result line shows it (parse_mac_address); "Unknown" or anything else -> not_a_mac. First octet with bit 0x02 set ->
// private_address.
MacVendor lookup_mac_vendor(std::string_view mac_text);

}  // namespace discovery
