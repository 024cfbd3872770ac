#include "platform/sockets.h"

#include <climits>
#include <poll.h>
#include <unistd.h>

#include "platform/internal/sockets_native.h"

namespace platform {

namespace {

// Owns one socket descriptor; close() reports whether closing worked.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Clears fd_ first so that the destructor cannot close the same number again, which another
    // thread may have been given by then.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

int wait_connected(int fd, std::chrono::milliseconds timeout) {
    // A fixed deadline, so a wait restarted after EINTR gets only the time left: 500 ms
    // interrupted after 200 polls again for about 300.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready == 0) return ETIMEDOUT;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Writable means finished, not connected: a refused connect also wakes poll, and SO_ERROR
        // tells the two apart, with 0 for success.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

}  // namespace

int socket_layer_status() { return 0; }

int tcp_connect_probe(Ipv4Address address, std::uint16_t port, std::chrono::milliseconds timeout) {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return errno;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address.network_order;
    int code = 0;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        code = errno == EINPROGRESS ? wait_connected(socket.fd(), timeout) : errno;
    }
    // An earlier connect error wins over a close error.
    if (!socket.close() && code == 0) code = EIO;
    return code;
}

std::optional<std::string> udp_route_local_address(const std::string& target_ipv4, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (::inet_pton(AF_INET, target_ipv4.c_str(), &peer.sin_addr) != 1) return std::nullopt;

    Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return std::nullopt;
    // A UDP connect only picks the route and the local address; nothing is sent.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return std::nullopt;
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&own), &length) != 0) return std::nullopt;
    return ipv4_text(own.sin_addr);
}

std::optional<std::string> host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name) != 0) return std::nullopt;
    // POSIX leaves open whether a truncated name is terminated.
    name[HOST_NAME_MAX] = '\0';
    return std::string(name);
}

}  // namespace platform
