#pragma once
// The routing facts of this PC that the window marks on its lines.

#include <optional>
#include <string>

namespace platform {

// The IPv4 default gateway of this PC, dotted; nullopt when there is none or it cannot be
// read. Linux: the kernel's main routing table. Windows: the IP Helper API's best route to
// `route_probe_target` (dotted IPv4), its next hop.
std::optional<std::string> default_gateway_ipv4(const std::string& route_probe_target);

}  // namespace platform
