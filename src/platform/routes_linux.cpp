#include "platform/routes.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/internal/netlink_linux.h"
#include "platform/internal/sockets_native.h"

namespace platform {

std::optional<std::string> default_gateway_ipv4(const std::string& route_probe_target) {
    try {
        in_addr target{};
        if (route_probe_target.find('\0') != std::string::npos ||
            ::inet_pton(AF_INET, route_probe_target.c_str(), &target) != 1)
            return std::nullopt;
        // The kernel's own answer for the route the PC would take toward the target, as
        // `ip route get` asks it: rules, every table, prohibit and unreachable routes and
        // the choice among a multipath route's hops all count.
        rtmsg route{};
        route.rtm_family = AF_INET;
        route.rtm_dst_len = 32;
        netlink::Request request(RTM_GETROUTE, NLM_F_REQUEST, &route, sizeof route);
        request.add_attribute(RTA_DST, &target, sizeof target);
        std::optional<std::string> gateway;
        const int status = netlink::exchange(request, [&gateway](const nlmsghdr& message) {
            if (message.nlmsg_type != RTM_NEWROUTE || message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
            const auto* answer = static_cast<const rtmsg*>(NLMSG_DATA(&message));
            if (answer->rtm_type != RTN_UNICAST) return;
            const auto fields = netlink::attributes(message, sizeof(rtmsg), RTA_GATEWAY);
            // Without a gateway the target is on the link itself: no router in between.
            if (std::optional<std::string> text = ipv4_text(fields[RTA_GATEWAY])) gateway = std::move(text);
        });
        if (status != 0) return std::nullopt;
        return gateway;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace platform
