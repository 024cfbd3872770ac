#include "platform/udp_socket.h"

#include <poll.h>
#include <unistd.h>

#include "platform/internal/sockets_native.h"

namespace platform {

std::unique_ptr<UdpSocket> UdpSocket::open() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    std::unique_ptr<UdpSocket> socket(new UdpSocket(fd));
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_ANY);
    const unsigned char hops = 255;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) != 0)
        return nullptr;
    return socket;
}

UdpSocket::~UdpSocket() { ::close(static_cast<int>(handle_)); }

bool UdpSocket::send_to(Ipv4Address to, std::uint16_t port, std::span<const std::uint8_t> bytes,
                        std::optional<Ipv4Address> multicast_interface) {
    const int fd = static_cast<int>(handle_);
    if (multicast_interface) {
        in_addr through{};
        through.s_addr = multicast_interface->network_order;
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof through) != 0) return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = to.network_order;
    const ssize_t sent =
        ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return sent == static_cast<ssize_t>(bytes.size());
}

std::uint16_t UdpSocket::local_port() const {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&own), &length) != 0) return 0;
    return ntohs(own.sin_port);
}

bool UdpSocket::wait_readable(std::chrono::milliseconds timeout) {
    pollfd entry{static_cast<int>(handle_), POLLIN, 0};
    const auto ms = timeout.count() < 0 ? 0 : timeout.count();
    return ::poll(&entry, 1, static_cast<int>(ms)) > 0 && (entry.revents & POLLIN) != 0;
}

std::optional<Datagram> UdpSocket::receive() {
    for (;;) {
        Datagram datagram;
        datagram.bytes.resize(kMaxBytes);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // MSG_TRUNC: the datagram's whole size, so that a larger one is known and dropped.
        const ssize_t got = ::recvfrom(static_cast<int>(handle_), datagram.bytes.data(), datagram.bytes.size(),
                                       MSG_TRUNC, reinterpret_cast<sockaddr*>(&peer), &length);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == ECONNREFUSED) continue;  // an earlier send's port unreachable: read on
            return std::nullopt;                  // nothing waits (EAGAIN), or the socket fails
        }
        if (static_cast<std::size_t>(got) > kMaxBytes || length != sizeof peer || peer.sin_family != AF_INET) continue;
        datagram.bytes.resize(static_cast<std::size_t>(got));
        datagram.source = Ipv4Address{peer.sin_addr.s_addr};
        datagram.source_port = ntohs(peer.sin_port);
        return datagram;
    }
}

}  // namespace platform
