// Winsock: connect probes and device classification against listeners on 127.0.0.x in
// this program, the route probe and the host name.

#include "discovery/host_probes.h"
#include "platform/sockets.h"

#include "harness.h"
#include "win_listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using win_test::address_of;
using win_test::Listener;
using win_test::Socket;

// A listener whose accept queue is full, so the kernel drops further SYNs and a connect
// neither succeeds nor is refused: the only way to make one time out without a firewall.
class FullListener {
public:
    // Opens connections that nobody accepts until one stays pending. If the queue holds one, the
    // first filler completes and the second is still waiting after 300 ms, which marks the
    // listener full. After eight completed fillers it gives up and full() stays false, so callers
    // must test full() before relying on a timeout.
    FullListener(const char* ip, std::uint16_t port) : listener_(ip, port, 0) {
        if (!listener_.ok()) return;
        const sockaddr_in a = address_of(ip, listener_.port());
        for (int i = 0; i < 8 && !full_; ++i) {
            fillers_.push_back(std::make_unique<Socket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
            const SOCKET s = fillers_.back()->s;
            // Non-blocking, so that connect returns at once and the select below limits the wait.
            u_long non_blocking = 1;
            ioctlsocket(s, FIONBIO, &non_blocking);
            connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s, &set);
            timeval tv{0, 300000};
            // Zero means that the time ran out with the connect still pending. A completed connect
            // gives 1 and an error gives SOCKET_ERROR, and neither counts as full. Winsock ignores
            // the first argument.
            full_ = select(0, nullptr, &set, nullptr, &tv) == 0;
        }
    }
    bool full() const { return full_; }
    std::uint16_t port() const { return listener_.port(); }

private:
    Listener listener_;
    // The fillers have to stay open for as long as the queue should stay full. Declared after the
    // listener, they are also destroyed before it.
    std::vector<std::unique_ptr<Socket>> fillers_;
    bool full_ = false;
};

std::uint16_t closed_port() {
    Listener gone("127.0.0.1", 0);
    return gone.port();  // the listener closes here, leaving the port free
}

// Whether the peer of an accepted connection has closed its end (a read sees the end).
bool peer_closed(const Socket& accepted) {
    // False covers three cases: nothing arrived within two seconds, a data byte was read, or the
    // read failed. Only an orderly close makes recv return 0.
    if (!Listener::readable(accepted.s, 2000ms)) return false;
    char byte;
    return recv(accepted.s, &byte, 1, 0) == 0;
}

void connect_probe_result_codes() {
    Listener open("127.0.0.1", 0);
    Listener other_address("127.0.0.2", 0);
    if (!CHECK(open.ok() && other_address.ok())) return;
    const std::uint16_t closed = closed_port();
    struct Row {
        const char* label;
        std::string host;
        std::uint16_t port;
        bool accepts;
    };
    const std::vector<Row> table = {
        {"open port", "127.0.0.1", open.port(), true},
        {"open port by name", "localhost", open.port(), true},
        {"listener on another loopback address", "127.0.0.2", other_address.port(), true},
        {"same port, address without listener", "127.0.0.3", other_address.port(), false},
        {"refused port", "127.0.0.1", closed, false},
        {"unresolvable name", "no-such-host.invalid", open.port(), false},
        {"not an address", "999.1.1.1", open.port(), false},
    };
    for (const Row& row : table) {
        harness::current_row() = row.label;
        const int code = platform::tcp_connect_probe(row.host, row.port, 10ms);
        if (row.accepts) {
            CHECK_EQ(code, 0);
        } else {
            // Name lookup and connecting fail with different codes, so the table asks only for a
            // non-zero one.
            CHECK(code != 0);
        }
    }
    harness::current_row() = "refused port gives a Winsock code";
    const int refused = platform::tcp_connect_probe("127.0.0.1", closed, 10ms);
    // Windows retries a refused loopback connect before reporting it, so the 10 ms limit can run
    // out first; either code is right.
    CHECK(refused == WSAECONNREFUSED || refused == WSAETIMEDOUT);
}

void probe_closes_its_socket() {
    Listener listener("127.0.0.1", 0);
    if (!CHECK(listener.ok())) return;
    // This succeeds before anything calls accept, because the system completes the handshake and
    // queues the connection. That lets one thread probe first and accept afterwards.
    CHECK_EQ(platform::tcp_connect_probe("127.0.0.1", listener.port(), 10ms), 0);
    const auto accepted = listener.accept_one(2000ms);
    if (!CHECK(accepted != nullptr && accepted->s != INVALID_SOCKET)) return;
    CHECK(peer_closed(*accepted));
}

void connect_that_is_never_answered_times_out() {
    FullListener full("127.0.0.1", 0);
    if (!full.full()) {
        harness::skip("the listener's accept queue never filled, so no SYN is dropped here");
        return;
    }
    struct Row {
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds at_least;
    };
    // The lower bound of 250 ms for a 300 ms limit leaves room for coarse timers, and 10 ms is too
    // short to bound from below. The extra 1500 ms above absorbs a slow machine.
    for (const Row& row : {Row{10ms, 0ms}, Row{300ms, 250ms}}) {
        harness::current_row() = std::to_string(row.timeout.count()) + " ms";
        const auto start = Clock::now();
        const int code = platform::tcp_connect_probe("127.0.0.1", full.port(), row.timeout);
        const auto waited = Clock::now() - start;
        CHECK_EQ(code, static_cast<int>(WSAETIMEDOUT));
        CHECK(waited >= row.at_least);
        CHECK(waited < row.timeout + 1500ms);
    }
}

void device_classification() {
    struct Row {
        const char* ip;
        std::vector<std::uint16_t> open_ports;
        std::string expected;
    };
    // Rows with two open ports pin which one decides: 80 beats 445 and 554, 554 beats 8000, 8000
    // beats 9100, 9100 beats 445, and 445 beats 3389. Each row with listeners has its own loopback
    // address, so connections left from one row cannot disturb the next.
    const std::vector<Row> table = {
        {"127.0.0.2", {80, 445}, "Router/Admin"},
        {"127.0.0.3", {80, 554}, "Router/Admin"},
        {"127.0.0.4", {554, 8000}, "\xF0\x9F\x93\xB7 Camera"},
        {"127.0.0.5", {8000, 9100}, "\xF0\x9F\x93\xB7 Hikvision"},
        {"127.0.0.6", {37777}, "\xF0\x9F\x93\xB7 Dahua"},
        {"127.0.0.7", {9100, 445}, "\xF0\x9F\x96\xA8\xEF\xB8\x8F Printer"},
        {"127.0.0.8", {445, 3389}, "\xF0\x9F\x92\xBB PC"},
        {"127.0.0.9", {3389}, "\xF0\x9F\x92\xBB Remote"},
        {"127.0.0.10", {}, "Network Device"},
        {"no-such-host.invalid", {}, "Network Device"},
    };
    for (const Row& row : table) {
        harness::current_row() = row.ip;
        // Lives for one row only, and must outlast the identify_device call and the draining of
        // its connections below.
        std::vector<std::unique_ptr<Listener>> listeners;
        for (std::uint16_t port : row.open_ports) {
            listeners.push_back(std::make_unique<Listener>(row.ip, port));
            CHECK(listeners.back()->ok());
        }
        CHECK_EQ(discovery::identify_device(row.ip), row.expected);
        // Every connection the call made has been closed by it again.
        for (const auto& listener : listeners) {
            while (const auto accepted = listener->accept_one(0ms)) CHECK(peer_closed(*accepted));
        }
    }
}

void silent_host_costs_seven_short_waits() {
    std::vector<std::unique_ptr<FullListener>> silent;
    // Every port in the table needs a silent listener; one without would be refused instead of
    // ignored, and the case would no longer measure timeouts.
    for (const auto& entry : discovery::ports) {
        silent.push_back(std::make_unique<FullListener>("127.0.0.11", entry.port));
        if (!silent.back()->full()) {
            harness::skip("the listener's accept queue never filled, so no SYN is dropped here");
            return;
        }
    }
    // Started only after all listeners are full, since filling each one takes at least 300 ms by
    // itself.
    const auto start = Clock::now();
    CHECK_EQ(discovery::identify_device("127.0.0.11"), std::string("Network Device"));
    // Seven waits of 10 ms plus the allowance give 1570 ms. The 7 is written out, so it has to
    // follow the number of entries in discovery::ports.
    CHECK(Clock::now() - start < 7 * 10ms + 1500ms);
}

void route_probe() {
    struct Row {
        const char* target;
        std::optional<std::string> expected;
    };
    // Only a full dotted address in range is accepted: the short form 127.1, an octet of 256 and
    // an empty target all give no value.
    const std::vector<Row> table = {
        {"127.0.0.1", "127.0.0.1"}, {"localhost", std::nullopt},  // a name, not an address
        {"127.1", std::nullopt},    {"256.0.0.1", std::nullopt}, {"", std::nullopt},
    };
    for (const Row& row : table) {
        harness::current_row() = row.target;
        const auto local = platform::udp_route_local_address(row.target, 80);
        // Presence is compared on its own because an optional cannot be printed by CHECK_EQ; the
        // values are read only when both exist.
        CHECK_EQ(local.has_value(), row.expected.has_value());
        if (local && row.expected) CHECK_EQ(*local, *row.expected);
    }
}

void host_name_is_the_socket_layers() {
    char name[256] = {};
    if (!CHECK_EQ(gethostname(name, sizeof name), 0)) return;
    const auto got = platform::host_name();
    if (!CHECK(got.has_value())) return;
    CHECK(!got->empty());
    // Windows' gethostname gives the DNS host name, which has no domain; Wine's passes on
    // the Unix host name, which may carry one.
    const std::string host(name);
    // Cuts at the first dot, so box.lan becomes box. Without a dot, find gives npos and substr
    // keeps the whole name.
    CHECK_EQ(*got, host.substr(0, host.find('.')));
}

}  // namespace

int main() {
    WSADATA data;
    // Has to succeed before any case runs, because the listeners, the raw sockets and gethostname
    // here all need Winsock started.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::printf("WSAStartup failed\n");
        return 1;
    }
    return harness::run({
        {"connect_probe_result_codes", connect_probe_result_codes},
        {"probe_closes_its_socket", probe_closes_its_socket},
        {"connect_that_is_never_answered_times_out", connect_that_is_never_answered_times_out},
        {"device_classification", device_classification},
        {"silent_host_costs_seven_short_waits", silent_host_costs_seven_short_waits},
        {"route_probe", route_probe},
        {"host_name_is_the_socket_layers", host_name_is_the_socket_layers},
    });
}
