#include "platform/name_lookup.h"

#include "platform/internal/sockets_native.h"

#include <cstring>

namespace platform {

std::optional<std::string> reverse_name(const std::string& ipv4) {
    if (socket_layer_status() != 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (ipv4.find('\0') != std::string::npos || ::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1)
        return std::nullopt;
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD: no name is an error, never the address echoed back as text.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return std::nullopt;
    if (name[0] == '\0') return std::nullopt;
    return std::string(name);
}

}  // namespace platform
