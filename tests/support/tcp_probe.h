#pragma once
// The connect probe for a host text, as the tests give it: resolved with resolve_ipv4
// first (the timeout bounds the connect, not the resolution).

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/sockets.h"

// What a text that does not resolve gives: non-zero, as every failed connect.
inline constexpr int kHostNotFound = EHOSTUNREACH;

inline int tcp_connect_probe_to_host(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    const std::optional<platform::Ipv4Address> address = platform::resolve_ipv4(host);
    return address ? platform::tcp_connect_probe(*address, port, timeout) : kHostNotFound;
}
