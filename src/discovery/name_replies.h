#pragma once
// The two questions a host of the LAN answers about its own name, and strict readers of
// their replies: a NetBIOS node status query (RFC 1002, 4.2.17 and 4.2.18) and an mDNS
// query for the PTR record of the address's reverse name, asked as a one-shot legacy
// unicast query (RFC 6762, 5.1 and 6.7). Every reader checks each length before it reads,
// takes only the reply to its own transaction id, and gives nothing for anything else.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace discovery {

inline constexpr std::uint16_t kNetbiosNamePort = 137;
inline constexpr std::uint16_t kMdnsPort = 5353;
inline constexpr char kMdnsGroup[] = "224.0.0.251";

// The node status request for the wildcard name "*", with transaction id `id`.
std::vector<std::uint8_t> netbios_status_query(std::uint16_t id);

// What a node status response tells: the unique name with suffix <00> (the workstation)
// and the group name with suffix <00> (its workgroup or domain), each with the trailing
// spaces of its 15-byte field cut off. A name holding a byte outside printable ASCII, or
// one in conflict or being released, is left out.
struct NetbiosNames {
    std::optional<std::string> workstation;
    std::optional<std::string> workgroup;
};
// nullopt: not a well-formed positive node status response to transaction `id`.
std::optional<NetbiosNames> read_netbios_status(std::span<const std::uint8_t> reply, std::uint16_t id);

// "d.c.b.a.in-addr.arpa" for the dotted address "a.b.c.d"; nullopt when it is none.
std::optional<std::string> reverse_pointer_name(const std::string& ipv4);

// A standard query with id `id` for the PTR record of `reverse_name`, one question.
std::vector<std::uint8_t> mdns_pointer_query(std::uint16_t id, const std::string& reverse_name);

// The target of the first PTR record of class IN for `reverse_name` (compared without
// regard to ASCII case) in a response to transaction `id`, as dotted labels without the
// root's dot; nullopt when the reply is malformed or holds none.
std::optional<std::string> read_mdns_pointer(std::span<const std::uint8_t> reply, std::uint16_t id,
                                             const std::string& reverse_name);

}  // namespace discovery
