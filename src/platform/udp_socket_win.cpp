#include "platform/udp_socket.h"

#include "platform/internal/sockets_native.h"

#include <mstcpip.h>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace platform {

std::unique_ptr<UdpSocket> UdpSocket::open() {
    if (socket_layer_status() != 0) return nullptr;
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return nullptr;
    std::unique_ptr<UdpSocket> socket(new UdpSocket(static_cast<std::intptr_t>(s)));
    u_long non_blocking = 1;
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_ANY);
    const DWORD hops = 255;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0 ||
        bind(s, reinterpret_cast<const sockaddr*>(&own), sizeof own) == SOCKET_ERROR ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&hops), sizeof hops) == SOCKET_ERROR)
        return nullptr;
    // Without this, a port-unreachable answer to one query fails the next receive.
    BOOL report = FALSE;
    DWORD returned = 0;
    (void)WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    return socket;
}

UdpSocket::~UdpSocket() { closesocket(static_cast<SOCKET>(handle_)); }

bool UdpSocket::send_to(Ipv4Address to, std::uint16_t port, std::span<const std::uint8_t> bytes,
                        std::optional<Ipv4Address> multicast_interface) {
    const SOCKET s = static_cast<SOCKET>(handle_);
    if (multicast_interface) {
        in_addr through{};
        through.s_addr = multicast_interface->network_order;
        if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&through), sizeof through) ==
            SOCKET_ERROR)
            return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = to.network_order;
    const int sent = sendto(s, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                            reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return sent == static_cast<int>(bytes.size());
}

std::uint16_t UdpSocket::local_port() const {
    sockaddr_in own{};
    int length = sizeof own;
    if (::getsockname(static_cast<SOCKET>(handle_), reinterpret_cast<sockaddr*>(&own), &length) != 0) return 0;
    return ntohs(own.sin_port);
}

bool UdpSocket::wait_readable(std::chrono::milliseconds timeout) {
    const SOCKET s = static_cast<SOCKET>(handle_);
    const long long ms = timeout.count() < 0 ? 0 : timeout.count();
    timeval limit{};
    limit.tv_sec = static_cast<long>(ms / 1000);
    limit.tv_usec = static_cast<long>((ms % 1000) * 1000);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    return select(0, &readable, nullptr, nullptr, &limit) > 0 && FD_ISSET(s, &readable);
}

std::optional<Datagram> UdpSocket::receive() {
    for (;;) {
        Datagram datagram;
        datagram.bytes.resize(kMaxBytes + 1);
        sockaddr_in peer{};
        int length = sizeof peer;
        const int got =
            recvfrom(static_cast<SOCKET>(handle_), reinterpret_cast<char*>(datagram.bytes.data()),
                     static_cast<int>(datagram.bytes.size()), 0, reinterpret_cast<sockaddr*>(&peer), &length);
        if (got == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) return std::nullopt;
            if (error == WSAEMSGSIZE || error == WSAECONNRESET || error == WSAEINTR) continue;  // too large: dropped
            return std::nullopt;
        }
        if (static_cast<std::size_t>(got) > kMaxBytes || length != sizeof peer || peer.sin_family != AF_INET) continue;
        datagram.bytes.resize(static_cast<std::size_t>(got));
        datagram.source = Ipv4Address{peer.sin_addr.s_addr};
        datagram.source_port = ntohs(peer.sin_port);
        return datagram;
    }
}

}  // namespace platform
