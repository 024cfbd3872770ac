#pragma once
// The routing facts of this PC that the window marks on its lines.

#include <optional>
#include <string>

namespace platform {

// The IPv4 default gateway of this PC, dotted: the next hop of the route the system would
// take to `route_probe_target` (dotted IPv4); nullopt when that route has none (on-link,
// prohibited, unreachable, no route) or cannot be read. Linux: rtnetlink's route lookup, as
// `ip route get`. Windows: the IP Helper API's best route.
std::optional<std::string> default_gateway_ipv4(const std::string& route_probe_target);

}  // namespace platform
