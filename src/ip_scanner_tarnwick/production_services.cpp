/*
 * Builds the CorvaneServices backed by the real platform: callables for the host name, the local
 * address of the outgoing route and the WAN reply, plus the system browser. The lookups run only
 * when their callables are invoked, not while the struct is being filled.
 */
#include "ip_scanner_tarnwick/corvane_services.h"

#include "build_config.h"
#include "platform/browser.h"
#include "platform/https.h"
#include "platform/json.h"
#include "platform/sockets.h"

CorvaneServices production_services() {
    CorvaneServices services;
    services.identity.host_name = [] { return platform::host_name(); };
    services.identity.route_probe = [] { return platform::udp_route_local_address(build_config::route_probe_target, 80); };
    // A failed request and a body that is not a JSON object both end as nullopt. The cancel flag
    // is passed on by pointer, so https_get sees it change during the request.
    services.identity.wan_lookup = [](const std::atomic<bool>& cancel) -> std::optional<discovery::WanReply> {
        platform::HttpsRequest request;
        request.host = build_config::ipinfo_host;
        request.path = "/json/";
        const std::optional<std::string> body = platform::https_get(request, &cancel);
        if (!body) return std::nullopt;
        const auto object = platform::parse_json_object(*body);
        if (!object) return std::nullopt;
        return discovery::wan_reply_of(*object);
    };
    services.browser = &platform::system_browser();
    return services;
}
