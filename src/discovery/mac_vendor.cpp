#include "discovery/mac_vendor.h"

#include <array>
#include <cstdint>
#include <optional>

namespace discovery {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 48 bits of "XX:XX:XX:XX:XX:XX" or "XX-XX-XX-XX-XX-XX" (one separator throughout).
std::optional<std::uint64_t> parse_mac(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    const char separator = text[2];
    if (separator != ':' && separator != '-') return std::nullopt;
    std::uint64_t bits = 0;
    for (std::size_t group = 0; group < 6; ++group) {
        const std::size_t at = group * 3;
        if (group > 0 && text[at - 1] != separator) return std::nullopt;
        const int high = hex_value(text[at]);
        const int low = hex_value(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bits = (bits << 8) | static_cast<std::uint64_t>(high * 16 + low);
    }
    return bits;
}

}  // namespace

MacVendor lookup_mac_vendor(std::string_view mac_text) {
    const std::optional<std::uint64_t> bits = parse_mac(mac_text);
    if (!bits) return {};
    const auto first_octet = static_cast<std::uint8_t>(*bits >> 40);
    if ((first_octet & 0x02) != 0) return {MacKind::private_address, {}};
    return {MacKind::unknown_vendor, {}};
}

}  // namespace discovery
