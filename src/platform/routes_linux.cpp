#include "platform/routes.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {

std::optional<std::string> default_gateway_ipv4(const std::string& /*route_probe_target*/) {
    // /proc/net/route is the main table of this process's network namespace, one route a
    // line after a heading: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    // Addresses are the in_addr's bytes printed as one native-endian hex number.
    std::ifstream routes("/proc/net/route");
    if (!routes) return std::nullopt;
    constexpr unsigned long kUp = 0x1;        // RTF_UP
    constexpr unsigned long kReject = 0x200;  // RTF_REJECT: unreachable, prohibit, blackhole
    std::string line;
    std::getline(routes, line);
    std::optional<std::uint32_t> best_gateway;
    unsigned long best_metric = 0;
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string link;
        unsigned long destination = 0, gateway = 0, flags = 0, metric = 0, mask = 0;
        int references = 0, uses = 0;
        fields >> link >> std::hex >> destination >> gateway >> flags >> std::dec >> references >> uses >> metric >>
            std::hex >> mask;
        if (!fields || destination != 0 || mask != 0 || (flags & kUp) == 0 || (flags & kReject) != 0) continue;
        if (best_gateway && metric >= best_metric) continue;
        // A default route without a gateway (a point-to-point link) names no router.
        best_gateway = static_cast<std::uint32_t>(gateway);
        best_metric = metric;
    }
    if (!best_gateway || *best_gateway == 0) return std::nullopt;
    in_addr address{};
    address.s_addr = *best_gateway;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
}

}  // namespace platform
