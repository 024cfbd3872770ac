#pragma once
// One IPv4 UDP socket for asking hosts of the LAN short questions: bound to an ephemeral
// port on every interface, sending to any address (a multicast group through a chosen
// interface), receiving without blocking. Closed when it goes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/sockets.h"

namespace platform {

struct Datagram {
    std::vector<std::uint8_t> bytes;
    Ipv4Address source;
    std::uint16_t source_port = 0;
};

class UdpSocket {
public:
    // nullptr when the system gives no socket.
    static std::unique_ptr<UdpSocket> open();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Sends one datagram; to a multicast group through the interface that owns
    // `multicast_interface`, with the hop limit of 255 that mDNS asks for. False when the
    // system refused it.
    bool send_to(Ipv4Address to, std::uint16_t port, std::span<const std::uint8_t> bytes,
                 std::optional<Ipv4Address> multicast_interface = std::nullopt);
    // The ephemeral port it is bound to; 0 when the system does not say.
    std::uint16_t local_port() const;
    // Whether a datagram waits, after waiting up to `timeout` for one.
    bool wait_readable(std::chrono::milliseconds timeout);
    // The next waiting datagram, without waiting; nullopt when none waits. One larger than
    // `kMaxBytes` is dropped unread, never cut short.
    std::optional<Datagram> receive();

    static constexpr std::size_t kMaxBytes = 9000;  // the largest mDNS message (RFC 6762, 17)

private:
    explicit UdpSocket(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace platform
