#pragma once
// Host-name resolution for clients that connect by address, IPv4 and IPv6 alike.

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class AddressFamily { Any, Ipv4 };

// The numeric addresses the system's resolver gives for `host` (of `family` only), in its
// order of preference, without repeats; empty on failure. Blocks as long as the resolver
// takes.
std::vector<std::string> resolve_numeric(const std::string& host, AddressFamily family = AddressFamily::Any);

// The host name of a dotted IPv4 address by reverse lookup (getnameinfo with NI_NAMEREQD,
// which on Windows also asks NetBIOS/LLMNR); nullopt when there is none. Blocks as long as
// the resolver takes; the caller bounds the wait.
std::optional<std::string> reverse_name(const std::string& ipv4);

}  // namespace platform
