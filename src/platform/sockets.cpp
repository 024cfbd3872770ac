// The socket code both systems share: a host text as an IPv4 address.

#include "platform/sockets.h"

#include <cstring>

#include "platform/name_lookup.h"
#include "platform/internal/sockets_native.h"

namespace platform {

std::optional<std::string> ipv4_text(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> ipv4_text(std::string_view four_bytes) {
    if (four_bytes.size() != 4) return std::nullopt;
    in_addr address{};
    std::memcpy(&address, four_bytes.data(), 4);
    return ipv4_text(address);
}

std::optional<Ipv4Address> resolve_ipv4(const std::string& host) {
    if (socket_layer_status() != 0) return std::nullopt;
    in_addr address{};
    // s_addr is already in network byte order, so it fills network_order without a swap.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) return Ipv4Address{address.s_addr};
    const std::vector<std::string> found = resolve_numeric(host, AddressFamily::Ipv4);
    // Only the first result counts; it arrives as text, so it is parsed again for the binary
    // address.
    if (found.empty() || inet_pton(AF_INET, found.front().c_str(), &address) != 1) return std::nullopt;
    return Ipv4Address{address.s_addr};
}

}  // namespace platform
