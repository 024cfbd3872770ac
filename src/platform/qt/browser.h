#pragma once
// Opening an address in the desktop's default web browser.

#include <string>

namespace platform {

class Browser {
public:
    virtual ~Browser() = default;
    // Hands `address` to the browser exactly as given (no re-encoding). Never blocks on
    // the browser; returns whether it could be started.
    virtual bool open(const std::string& address) = 0;
};

// The desktop's default-browser mechanism (xdg-open on Linux, ShellExecuteW on Windows).
Browser& system_browser();

}  // namespace platform
