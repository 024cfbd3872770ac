#pragma once
// HTTPS GET with certificate verification (chain and host name).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct HttpsRequest {
    std::string host;
    std::uint16_t port = 443;
    std::string path = "/";
    // Applies to connecting and, separately, to every wait for more data; the exchange as
    // a whole has no limit.
    std::chrono::milliseconds idle_timeout{5000};
    // PEM certificates to trust instead of the system's store; empty keeps the system's.
    std::vector<std::string> trusted_ca_pem;
};

// The reply body whatever the HTTP status; nullopt when no reply arrived: no connection,
// time-out, TLS or certificate failure, or `cancel` set while waiting. Runs its own event
// loop, so it may be called from any thread (a QCoreApplication must exist).
std::optional<std::string> https_get(const HttpsRequest& request, const std::atomic<bool>* cancel = nullptr);

}  // namespace platform
