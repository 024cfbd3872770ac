#pragma once
// The names of hosts of the LAN, looked up beside the window and never in its way.
//
// Three sources for one address, asked together and given up together (2 s): the
// resolver's reverse lookup (getnameinfo), the host's own answer to a NetBIOS node status
// query and an mDNS responder's answer for the address's reverse name. The resolver blocks
// as long as it likes (10 s per dead name server), so its lookups run on a small pool of
// threads (4) fed from a queue: at most one lookup per address is queued or running,
// across sweeps too, and one still queued at its give-up time is dropped unasked. The two
// LAN queries run on one thread of their own over one UDP socket, which never blocks. A
// sweep's process starts and sockets so never wait behind a name.
//
// Threads: ask(), forget() and the readers may be called from any thread. The resolver
// threads are started when there is work and no idle one (up to the pool's size) and end
// after a while without work; they are never joined, since one may hang in the resolver
// for as long as it takes: each holds only the service's shared state, which it keeps
// alive. The LAN thread is started when needed, ends after a while without work, and is
// joined when the service goes. The listener is called on those threads, never under the
// service's lock; once the destructor has returned it is never called again.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/thread_pool.h"

namespace discovery {

inline constexpr std::size_t kShownNameCodePoints = 63;

// A name from outside as it may be shown: on one line (each layout control, as
// platform::text::is_layout_control counts them, one space), without white space at either
// end, cut after 63 characters with "…". nullopt for a name that is empty then, or that
// reads as an IPv4 address or a MAC address, which it would pass for on a result line.
std::optional<std::string> shown_name(std::string_view raw);

enum class NameSource { dns, mdns, netbios };

// What is known of one address, each already as shown_name gives it.
struct HostNames {
    std::optional<std::string> dns;
    std::optional<std::string> mdns;
    std::optional<std::string> netbios;
    std::optional<std::string> workgroup;  // NetBIOS's group name <00>

    struct Name {
        NameSource source;
        std::string text;
    };
    // The name to show: by DNS, else by mDNS, else by NetBIOS.
    std::optional<Name> name() const;
};

struct NameLookups {
    // The resolver's reverse lookup of a dotted IPv4 address; may block for long, may
    // throw. Empty: no reverse DNS.
    std::function<std::optional<std::string>(const std::string& ipv4)> reverse_dns;
    bool ask_the_lan = false;  // NetBIOS node status and mDNS over UDP
    std::chrono::milliseconds give_up{2000};
    std::size_t resolver_threads = 4;
    ThreadStarter start_thread{};  // empty: std::thread; tests make it fail
};

class NameService {
public:
    // Called with the address whose names have grown.
    using Listener = std::function<void(const std::string& ipv4)>;

    NameService(NameLookups lookups, Listener listener);
    // Joins the LAN thread (it never waits longer than a moment); never waits for a
    // resolver thread.
    ~NameService();
    NameService(const NameService&) = delete;
    NameService& operator=(const NameService&) = delete;

    // Asks for the names of `ipv4`, unless it has been asked since the last forget().
    void ask(const std::string& ipv4);
    // A new sweep: every name is forgotten, and each address is asked again when it is
    // next asked for (a lookup still under way is not started twice).
    void forget();

    HostNames names_of(const std::string& ipv4) const;
    // The name known now for `ipv4`, as the tooltip shows it; nullopt when none is.
    std::optional<std::string> known_name(const std::string& ipv4) const;
    // Resolver threads alive now, hung ones included.
    std::size_t resolver_threads() const;

    struct State;

private:
    void start_lan_thread();

    std::shared_ptr<State> state_;
};

}  // namespace discovery
