#pragma once
// Identity services for window tests: fixed answers, and gates that hold the identity
// task at the host-name call or in the WAN lookup until the test opens them.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "discovery/identity.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "platform/qt/browser.h"
#include "support/gate.h"

struct FakeIdentity {
    std::optional<std::string> host = "testpc";
    std::optional<std::string> local_address;  // none: the route probe fails
    std::optional<discovery::WanReply> wan;    // none: no connection
    Gate* before_host_name = nullptr;
    Gate* before_wan_reply = nullptr;

    discovery::IdentityServices services() {
        return {[this] {
                    if (before_host_name) before_host_name->wait();
                    return host;
                },
                [this] { return local_address; },
                [this](const std::atomic<bool>&) {
                    if (before_wan_reply) before_wan_reply->wait();
                    return wan;
                }};
    }
};

// Identity that never gets past the host-name call: no sweep starts by itself.
struct SilentIdentity {
    discovery::IdentityServices services() {
        return {[] { return std::optional<std::string>(); }, [] { return std::optional<std::string>(); },
                [](const std::atomic<bool>&) { return std::optional<discovery::WanReply>(); }};
    }
};

class RecordingBrowser : public platform::Browser {
public:
    bool open(const std::string& address) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(address);
        return true;
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
};
