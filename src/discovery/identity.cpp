#include "discovery/identity.h"

#include <cstddef>
#include <type_traits>
#include <utility>

#include "discovery/result_list.h"
#include "platform/text.h"

namespace discovery {

namespace {

constexpr std::size_t kOrgCodePoints = 25;
constexpr std::size_t kIpCodePoints = 45;  // the longest textual IPv6 address

template <typename... Args>
void call_if_set(const std::function<void(Args...)>& action, std::type_identity_t<Args>... args) {
    if (action) action(std::move(args)...);
}

}  // namespace

std::string scan_prefix_of(const std::string& local_ip) {
    const auto last_dot = local_ip.rfind('.');
    if (last_dot == std::string::npos) return ".";
    return local_ip.substr(0, last_dot + 1);
}

std::optional<std::string> wan_line_of(const WanReply& reply) {
    if (!reply.org) return std::nullopt;
    return platform::text::one_line_prefix(reply.ip.value_or(std::string()), kIpCodePoints) +
           std::string(kFieldSeparator) + platform::text::one_line_prefix(*reply.org, kOrgCodePoints);
}

void get_system_info(const IdentityServices& services, const IdentitySink& sink, const std::atomic<bool>& cancel) {
    const std::optional<std::string> host = services.host_name ? services.host_name() : std::nullopt;
    if (!host) return;

    std::optional<std::string> routed = services.route_probe ? services.route_probe() : std::nullopt;
    const std::string local_ip = routed ? std::move(*routed) : std::string(kLocalFallbackAddress);

    call_if_set(sink.show_local_line, *host + std::string(kFieldSeparator) + local_ip, local_ip);
    call_if_set(sink.set_prefix, scan_prefix_of(local_ip));

    const std::optional<WanReply> reply = services.wan_lookup ? services.wan_lookup(cancel) : std::nullopt;
    if (std::optional<std::string> line = reply ? wan_line_of(*reply) : std::nullopt) {
        call_if_set(sink.show_wan_line, std::move(*line));
    } else {
        call_if_set(sink.show_no_connection);
    }
    call_if_set(sink.start_scan);
}

}  // namespace discovery
