#pragma once
// What this PC's own tables know about the hosts beside it: the neighbour (ARP) table, and
// the hardware address of each of its own interfaces.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class NeighbourState { incomplete, reachable, stale, delay, probe, failed, permanent, other };

struct Neighbour {
    std::string address;  // dotted IPv4
    std::string mac;      // upper case, ":" between the bytes; empty when the entry has none
    NeighbourState state = NeighbourState::other;
};

// The IPv4 neighbour table (Linux: rtnetlink; Windows: GetIpNetTable2); nullopt when it
// cannot be read.
std::optional<std::vector<Neighbour>> ipv4_neighbours();

struct LocalAddress {
    std::string address;  // dotted IPv4
    std::string mac;      // of the interface that holds it, as in Neighbour
};

// This PC's IPv4 addresses on interfaces with a hardware address (Linux: rtnetlink's
// addresses and links; Windows: GetAdaptersAddresses); empty when they cannot be read.
std::vector<LocalAddress> local_ipv4_macs();

// "02:AA:..." for `size` bytes; empty for none or all zeros (loopback, tunnels).
inline std::string mac_text(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    bool any = false;
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) text += ':';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
        any = any || bytes[i] != 0;
    }
    return any ? text : std::string();
}

}  // namespace platform
