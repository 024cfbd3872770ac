#pragma once
// HTTPS GET with certificate verification (chain and host name).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct HttpsRequest {
    std::string host;
    std::uint16_t port = 443;
    std::string path = "/";
    // Applies to the name lookup, to connecting (in all, however many addresses the name
    // has) and, separately, to every wait for more data.
    std::chrono::milliseconds idle_timeout{5000};
    // The whole request, redirects included: lookups, connects, handshakes, request and
    // reply. A server that trickles its reply, each byte within the idle limit, or sends
    // interim heads without end, is given up on once it runs out.
    std::chrono::milliseconds whole_timeout{20000};
    // PEM certificates to trust instead of the system's store; empty keeps the system's.
    std::vector<std::string> trusted_ca_pem;
    // A longer body counts as no reply, so a hostile server cannot exhaust memory.
    std::size_t max_body_bytes = 1 << 20;
};

// The reply body whatever the HTTP status; nullopt when no whole reply arrived: no
// connection, either time-out, TLS or certificate failure, a body cut short or over the limit,
// or `cancel` set (it is polled every 20 ms). Redirects within https are followed (at
// most 5); no proxy is used, whatever the environment says. The request carries only
// Host and "Connection: close". Runs its own event loop and leaves no thread behind, so it
// may be called from any thread (a QCoreApplication must exist).
std::optional<std::string> https_get(const HttpsRequest& request, const std::atomic<bool>* cancel = nullptr);

}  // namespace platform
