#include "services/corvane_services.h"

#include "build_config.h"
#include "platform/qt/wan_lookup.h"
#include "platform/qt/browser.h"
#include "platform/qt/https.h"
#include "platform/qt/remote_desktop.h"
#include "platform/name_lookup.h"
#include "platform/routes.h"
#include "platform/sockets.h"

CorvaneServices production_services() {
    CorvaneServices services;
    services.identity.host_name = [] { return platform::host_name(); };
    services.identity.route_probe = [] {
        return platform::udp_route_local_address(build_config::route_probe_target, 80);
    };
    services.identity.wan_lookup = [](const std::atomic<bool>& cancel) {
        platform::HttpsRequest request;
        request.host = build_config::ipinfo_host;
        request.path = "/json/";
        return look_up_wan(request, cancel);
    };
    services.browser = &platform::system_browser();
    services.default_gateway = [] { return platform::default_gateway_ipv4(build_config::route_probe_target); };
    services.reverse_name = [](const std::string& ipv4) { return platform::reverse_name(ipv4); };
    services.ask_lan_names = true;
#ifdef _WIN32
    services.remote_desktop = [](const std::string& ipv4) { platform::start_remote_desktop(ipv4); };
#endif
    return services;
}
