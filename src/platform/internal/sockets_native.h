#pragma once
// Inside platform/: the system's socket headers and start-up, for the socket code that
// both systems share (getaddrinfo and inet_pton are the same call on both).

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// 0 once sockets can be used, else the start-up's error. Winsock is started once per
// process, on first use, and stays up until the process ends; POSIX needs nothing.
int socket_layer_status();

// The dotted text of an IPv4 address (network order; `four_bytes` as the system hands
// it); nullopt when it is not four bytes or the system cannot write it.
std::optional<std::string> ipv4_text(const in_addr& address);
std::optional<std::string> ipv4_text(std::string_view four_bytes);

}  // namespace platform
