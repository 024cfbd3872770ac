// The socket code both systems share: resolving a host text to an IPv4 address.

#include "platform/sockets.h"

#include "platform/sockets_native.h"

namespace platform {

std::optional<Ipv4Address> resolve_ipv4(const std::string& host) {
    if (socket_layer_status() != 0) return std::nullopt;
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) return Ipv4Address{address.s_addr};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
    std::optional<Ipv4Address> resolved;
    if (found != nullptr && found->ai_family == AF_INET && found->ai_addr != nullptr) {
        resolved = Ipv4Address{reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr};
    }
    freeaddrinfo(found);
    return resolved;
}

int tcp_connect_probe(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    if (const int status = socket_layer_status(); status != 0) return status;
    const std::optional<Ipv4Address> address = resolve_ipv4(host);
    return address ? tcp_connect_probe(*address, port, timeout) : kHostNotFound;
}

}  // namespace platform
