#pragma once
// What the window reaches outside the process through; tests hand in their own.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "discovery/identity.h"
#include "discovery/thread_pool.h"

namespace platform {
class Browser;
}

struct CorvaneServices {
    discovery::IdentityServices identity;
    platform::Browser* browser = nullptr;        // none: the web actions do nothing
    discovery::ThreadStarter start_scan_task{};  // empty: std::thread; tests make it fail

    // What the tooltip of a result line tells and what its menu starts; each empty: that
    // row or action does nothing.
    std::function<std::optional<std::string>()> default_gateway{};  // dotted IPv4
    // The names of the tooltip (discovery/name_service.h). The reverse lookup runs on the
    // name service's threads, which are never waited for: it may only hold what it owns.
    std::function<std::optional<std::string>(const std::string& ipv4)> reverse_name{};
    bool ask_lan_names = false;                                     // NetBIOS and mDNS queries
    std::chrono::milliseconds reverse_name_give_up{2000};           // what arrives later is dropped
    std::function<void(const std::string& ipv4)> remote_desktop{};  // Windows: mstsc.exe /v:ADDR
};

// The real ones: the system's host name and route, the IP-information service over
// HTTPS, the desktop's browser, the default gateway, the names (the resolver's reverse
// lookup and the LAN's NetBIOS and mDNS answers) and (Windows) the system's remote
// desktop client.
CorvaneServices production_services();
