#pragma once
// The vendor behind a MAC address, from the IEEE registry built into the program.

#include <string_view>

namespace discovery {

enum class MacKind { not_a_mac, private_address, unknown_vendor, known_vendor };

struct MacVendor {
    MacKind kind = MacKind::not_a_mac;
    std::string_view name;  // known_vendor only
};

// From the built-in IEEE registry table (MA-L, refined by MA-M/MA-S). mac_text as the
// result line shows it: six hex pairs joined by ':' or '-', any case; "Unknown" or anything
// else -> not_a_mac. First octet with bit 0x02 set -> private_address.
MacVendor lookup_mac_vendor(std::string_view mac_text);

// The version of the registry data built in (Debian's ieee-data package version).
std::string_view mac_vendor_data_version();

}  // namespace discovery
