#include "platform/routes.h"

namespace platform {

std::optional<std::string> default_gateway_ipv4(const std::string& /*route_probe_target*/) {
    return std::nullopt;
}

}  // namespace platform
