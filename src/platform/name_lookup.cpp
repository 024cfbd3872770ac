#include "platform/name_lookup.h"

#include "platform/internal/sockets_native.h"

#include <algorithm>

namespace platform {

std::vector<std::string> resolve_numeric(const std::string& host, AddressFamily family) {
    // c_str() would end at a NUL, so "a\0b" would be looked up as "a".
    if (socket_layer_status() != 0 || host.find('\0') != std::string::npos) return {};
    addrinfo hints{};
    hints.ai_family = family == AddressFamily::Ipv4 ? AF_INET : AF_UNSPEC;
    // Without a socket type the resolver may list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(entry->ai_addr, static_cast<socklen_t>(entry->ai_addrlen), text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) != 0)
            continue;
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

}  // namespace platform
