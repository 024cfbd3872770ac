#pragma once
// Host-name resolution for clients that connect by address, IPv4 and IPv6 alike.

#include <string>
#include <vector>

namespace platform {

enum class AddressFamily { Any, Ipv4 };

// The numeric addresses the system's resolver gives for `host` (of `family` only), in its
// order of preference, without repeats; empty on failure. Blocks as long as the resolver
// takes.
std::vector<std::string> resolve_numeric(const std::string& host, AddressFamily family = AddressFamily::Any);

}  // namespace platform
