#pragma once
// What the window reaches outside the process through; tests hand in their own.

#include "discovery/identity.h"
#include "discovery/thread_pool.h"

namespace platform {
class Browser;
}

struct CorvaneServices {
    discovery::IdentityServices identity;
    platform::Browser* browser = nullptr;        // none: the web actions do nothing
    discovery::ThreadStarter start_scan_task{};  // empty: std::thread; tests make it fail
};

// The real ones: the system's host name and route, the IP-information service over
// HTTPS, the desktop's browser.
CorvaneServices production_services();
