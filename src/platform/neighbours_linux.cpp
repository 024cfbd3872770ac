#include "platform/neighbours.h"

#include <arpa/inet.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <map>

#include "platform/internal/netlink_linux.h"
#include "platform/internal/sockets_native.h"

namespace platform {

namespace {

NeighbourState state_of(std::uint16_t nud) {
    // One state at a time in practice; the order only settles odd combinations.
    if (nud & NUD_REACHABLE) return NeighbourState::reachable;
    if (nud & NUD_PERMANENT) return NeighbourState::permanent;
    if (nud & NUD_INCOMPLETE) return NeighbourState::incomplete;
    if (nud & NUD_PROBE) return NeighbourState::probe;
    if (nud & NUD_DELAY) return NeighbourState::delay;
    if (nud & NUD_STALE) return NeighbourState::stale;
    if (nud & NUD_FAILED) return NeighbourState::failed;
    return NeighbourState::other;
}

std::string mac_of(std::string_view bytes) {
    return mac_text(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

std::optional<std::vector<Neighbour>> ipv4_neighbours() {
    try {
        ndmsg family{};
        family.ndm_family = AF_INET;
        const netlink::Request request(RTM_GETNEIGH, NLM_F_REQUEST | NLM_F_DUMP, &family, sizeof family);
        std::vector<Neighbour> table;
        const int status = netlink::exchange(request, [&table](const nlmsghdr& message) {
            if (message.nlmsg_type != RTM_NEWNEIGH || message.nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return;
            const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(&message));
            if (entry->ndm_family != AF_INET) return;
            const auto fields = netlink::attributes(message, sizeof(ndmsg), NDA_LLADDR);
            const std::optional<std::string> address = ipv4_text(fields[NDA_DST]);
            if (!address) return;
            table.push_back({*address, mac_of(fields[NDA_LLADDR]), state_of(entry->ndm_state)});
        });
        if (status != 0) return std::nullopt;
        return table;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<LocalAddress> local_ipv4_macs() {
    try {
        std::map<int, std::string> link_macs;
        ifinfomsg link{};
        link.ifi_family = AF_UNSPEC;
        const netlink::Request links(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, &link, sizeof link);
        if (netlink::exchange(links, [&link_macs](const nlmsghdr& message) {
                if (message.nlmsg_type != RTM_NEWLINK || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
                const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
                const auto fields = netlink::attributes(message, sizeof(ifinfomsg), IFLA_ADDRESS);
                if (std::string mac = mac_of(fields[IFLA_ADDRESS]); !mac.empty()) link_macs[info->ifi_index] = mac;
            }) != 0)
            return {};

        std::vector<LocalAddress> found;
        ifaddrmsg address{};
        address.ifa_family = AF_INET;
        const netlink::Request addresses(RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, &address, sizeof address);
        if (netlink::exchange(addresses, [&](const nlmsghdr& message) {
                if (message.nlmsg_type != RTM_NEWADDR || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
                const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
                if (info->ifa_family != AF_INET) return;
                const auto fields = netlink::attributes(message, sizeof(ifaddrmsg), IFA_LOCAL);
                // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on a
                // point-to-point link.
                const std::optional<std::string> own =
                    ipv4_text(fields[IFA_LOCAL].empty() ? fields[IFA_ADDRESS] : fields[IFA_LOCAL]);
                const auto mac = link_macs.find(static_cast<int>(info->ifa_index));
                if (own && mac != link_macs.end()) found.push_back({*own, mac->second});
            }) != 0)
            return {};
        return found;
    } catch (...) {
        return {};
    }
}

}  // namespace platform
