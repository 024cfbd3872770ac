#pragma once
// IPv4 sockets: TCP connect probes, the UDP route probe and the host name.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Ipv4Address {
    std::uint32_t network_order = 0;
};

// A dotted IPv4 address as it is; any other text through the system's name resolution,
// restricted to IPv4 (its first result). nullopt when it cannot be resolved. Blocks as
// long as the resolver takes.
std::optional<Ipv4Address> resolve_ipv4(const std::string& host);

// Opens a new IPv4 TCP socket, connects it to address:port within `timeout`, closes it
// and returns the connect's result code: 0 when the connection was established,
// otherwise a non-zero platform error code (refused, timed out, unreachable, ...). No
// data is sent. A failing close turns a success into a miss.
int tcp_connect_probe(Ipv4Address address, std::uint16_t port, std::chrono::milliseconds timeout);

// "Connects" an IPv4 UDP socket to target:port (which fixes the peer and sends nothing)
// and returns the socket's own address in dotted-decimal form; nullopt on any failure.
// The socket is closed on every path.
std::optional<std::string> udp_route_local_address(const std::string& target_ipv4, std::uint16_t port);

// The machine's host name as the operating system reports it; nullopt when the call fails.
std::optional<std::string> host_name();

}  // namespace platform
