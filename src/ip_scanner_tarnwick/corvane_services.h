#pragma once
// What the window reaches outside the process through; tests hand in their own.

#include "discovery/identity.h"

namespace platform {
class Browser;
}

struct CorvaneServices {
    discovery::IdentityServices identity;
    platform::Browser* browser = nullptr;  // none: the web actions do nothing
};

// The real ones: the system's host name and route, the IP-information service over
// HTTPS, the desktop's browser.
CorvaneServices production_services();
