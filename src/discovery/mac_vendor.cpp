#include "discovery/mac_vendor.h"

#include <algorithm>

#include "discovery/mac_vendor_table.h"
#include "platform/text.h"

namespace discovery {
namespace {

// The name of `prefix` in one registry, if it holds it.
std::optional<std::string_view> find_in(const std::uint64_t* entries, std::size_t count, std::uint64_t prefix) {
    using mac_vendor_table::kOffsetBits;
    const std::uint64_t* end = entries + count;
    const std::uint64_t* found = std::lower_bound(entries, end, prefix << kOffsetBits);
    if (found == end || (*found >> kOffsetBits) != prefix) return std::nullopt;
    return std::string_view(mac_vendor_table::kNames + (*found & ((std::uint64_t{1} << kOffsetBits) - 1)));
}

}  // namespace

std::optional<std::uint64_t> parse_mac_address(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    const char separator = text[2];
    if (separator != ':' && separator != '-') return std::nullopt;
    std::uint64_t bits = 0;
    for (std::size_t group = 0; group < 6; ++group) {
        const std::size_t at = group * 3;
        if (group > 0 && text[at - 1] != separator) return std::nullopt;
        const int high = platform::text::hex_digit_value(text[at]);
        const int low = platform::text::hex_digit_value(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bits = (bits << 8) | static_cast<std::uint64_t>(high * 16 + low);
    }
    return bits;
}

MacVendor lookup_mac_vendor(std::string_view mac_text) {
    const std::optional<std::uint64_t> bits = parse_mac_address(mac_text);
    if (!bits) return {};
    const auto first_octet = static_cast<std::uint8_t>(*bits >> 40);
    if ((first_octet & 0x02) != 0) return {MacKind::private_address, {}};
    // The longest assigned prefix names the vendor: MA-M and MA-S blocks lie inside MA-L blocks
    // that the registry keeps for itself.
    namespace table = mac_vendor_table;
    std::optional<std::string_view> name = find_in(table::kMaS, table::kMaSCount, *bits >> 12);
    if (!name) name = find_in(table::kMaM, table::kMaMCount, *bits >> 20);
    if (!name) name = find_in(table::kMaL, table::kMaLCount, *bits >> 24);
    if (!name) return {MacKind::unknown_vendor, {}};
    return {MacKind::known_vendor, *name};
}

}  // namespace discovery
