#include "platform/neighbours.h"

#include "platform/internal/sockets_native.h"

// After winsock2.h (sockets_native.h), which iphlpapi.h needs first.
#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

NeighbourState state_of(NL_NEIGHBOR_STATE state) {
    switch (state) {
    case NlnsIncomplete: return NeighbourState::incomplete;
    case NlnsProbe: return NeighbourState::probe;
    case NlnsDelay: return NeighbourState::delay;
    case NlnsStale: return NeighbourState::stale;
    case NlnsReachable: return NeighbourState::reachable;
    case NlnsPermanent: return NeighbourState::permanent;
    case NlnsUnreachable: return NeighbourState::failed;
    default: return NeighbourState::other;
    }
}

}  // namespace

std::optional<std::vector<Neighbour>> ipv4_neighbours() {
    try {
        if (socket_layer_status() != 0) return std::nullopt;
        MIB_IPNET_TABLE2* raw = nullptr;
        if (::GetIpNetTable2(AF_INET, &raw) != NO_ERROR || raw == nullptr) return std::nullopt;
        const std::unique_ptr<MIB_IPNET_TABLE2, decltype(&::FreeMibTable)> table(raw, &::FreeMibTable);
        std::vector<Neighbour> found;
        for (ULONG i = 0; i < table->NumEntries; ++i) {
            const MIB_IPNET_ROW2& row = table->Table[i];
            if (row.Address.si_family != AF_INET) continue;
            const std::optional<std::string> address = ipv4_text(row.Address.Ipv4.sin_addr);
            if (!address) continue;
            const ULONG size = std::min<ULONG>(row.PhysicalAddressLength, IF_MAX_PHYS_ADDRESS_LENGTH);
            found.push_back({*address, mac_text(row.PhysicalAddress, size), state_of(row.State)});
        }
        return found;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<LocalAddress> local_ipv4_macs() {
    try {
        if (socket_layer_status() != 0) return {};
        constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
        // The size asked for can grow between two calls when an adapter comes up meanwhile.
        ULONG size = 16384;
        std::unique_ptr<unsigned char[]> buffer;
        ULONG status = ERROR_BUFFER_OVERFLOW;
        for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
            buffer = std::make_unique<unsigned char[]>(size);
            status = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                            reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
        }
        if (status != NO_ERROR) return {};
        std::vector<LocalAddress> found;
        for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
             adapter = adapter->Next) {
            const std::string mac = mac_text(
                adapter->PhysicalAddress, std::min<ULONG>(adapter->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH));
            if (mac.empty()) continue;
            for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
                const sockaddr* address = unicast->Address.lpSockaddr;
                if (address == nullptr || address->sa_family != AF_INET) continue;
                if (auto text = ipv4_text(reinterpret_cast<const sockaddr_in*>(address)->sin_addr))
                    found.push_back({*text, mac});
            }
        }
        return found;
    } catch (...) {
        return {};
    }
}

}  // namespace platform
