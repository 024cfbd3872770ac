#include "platform/routes.h"

#include "platform/internal/sockets_native.h"

// After winsock2.h (sockets_native.h), which iphlpapi.h needs first.
#include <iphlpapi.h>

namespace platform {

std::optional<std::string> default_gateway_ipv4(const std::string& route_probe_target) {
    if (socket_layer_status() != 0) return std::nullopt;
    in_addr target{};
    if (route_probe_target.find('\0') != std::string::npos ||
        ::inet_pton(AF_INET, route_probe_target.c_str(), &target) != 1)
        return std::nullopt;
    // The route Windows would take toward the Internet; its next hop is the router.
    MIB_IPFORWARDROW route{};
    if (::GetBestRoute(target.s_addr, 0, &route) != NO_ERROR) return std::nullopt;
    // On-link (0.0.0.0, or the target itself): no router in between.
    if (route.dwForwardNextHop == 0 || route.dwForwardNextHop == target.s_addr) return std::nullopt;
    in_addr next_hop{};
    next_hop.s_addr = route.dwForwardNextHop;
    return ipv4_text(next_hop);
}

}  // namespace platform
