#pragma once
// Who this PC is on the network: host name, local address, scan prefix, WAN address.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace discovery {

inline constexpr std::string_view kLocalFallbackAddress = "127.0.0.1";

// The members of the IP-information service's reply object; each only when it is text.
struct WanReply {
    std::optional<std::string> ip;
    std::optional<std::string> org;
};

// The system calls the identity task needs; the window wires the real ones, tests fakes.
struct IdentityServices {
    std::function<std::optional<std::string>()> host_name;
    std::function<std::optional<std::string>()> route_probe;  // local address toward the Internet
    // nullopt: no reply, or not a JSON object. Gives up early once `cancel` is set.
    std::function<std::optional<WanReply>(const std::atomic<bool>& cancel)> wan_lookup;
};

// What the identity task asks of the UI thread. Each is called on the identity task and
// must post; they are called in this order, each at most once.
struct IdentitySink {
    // "host | address", and the address on its own.
    std::function<void(std::string local_line, std::string local_address)> show_local_line;
    std::function<void(std::string base)> set_prefix;
    std::function<void(std::string wan_line)> show_wan_line;
    std::function<void()> show_no_connection;
    std::function<void()> start_scan;
};

// "a.b.c.d" gives "a.b.c."; a text without a dot gives ".".
std::string scan_prefix_of(const std::string& local_ip);

// The WAN line "ip | org": ip cut to its first 45 code points and org to its first 25,
// each control character (platform::text::is_layout_control) as one space, so that
// whatever the service sends stays one short line. nullopt means the no-connection text,
// given whenever "org" is not text (arrays included). A text "org" with a missing or
// non-text "ip" still gives the line, with an empty ip part: a reply did arrive, so
// claiming there is no connection would mislead more than a blank address.
std::optional<std::string> wan_line_of(const WanReply& reply);

// The body of the identity task; `cancel` goes to the WAN lookup.
void get_system_info(const IdentityServices& services, const IdentitySink& sink, const std::atomic<bool>& cancel);

}  // namespace discovery
