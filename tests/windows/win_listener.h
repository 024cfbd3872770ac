/*
 * Binds and listens in one constructor and closes each socket when its owner goes out of scope.
 * Setup failures are recorded rather than thrown, so ok() must be checked before the port or
 * handle is used. Accepted connections are owned by the caller and close independently of the
 * listener.
 */
#pragma once
// TCP listeners on loopback addresses for the Windows socket tests (Winsock must be started).

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace win_test {

struct Socket {
    SOCKET s = INVALID_SOCKET;
    explicit Socket(SOCKET value) : s(value) {}
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
    // A copy would close the same handle twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

inline sockaddr_in address_of(const char* ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A TCP listener on ip:port (port 0: any free port).
class Listener {
public:
    Listener(const char* ip, std::uint16_t port, int backlog = SOMAXCONN)
        : socket_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in a = address_of(ip, port);
        int length = sizeof a;
        // Stops at the first failure; getsockname overwrites a, so port 0 becomes the port the
        // system picked.
        ok_ = socket_.s != INVALID_SOCKET && bind(socket_.s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              listen(socket_.s, backlog) == 0 && getsockname(socket_.s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
        port_ = ntohs(a.sin_port);
    }
    bool ok() const { return ok_; }
    std::uint16_t port() const { return port_; }
    SOCKET handle() const { return socket_.s; }

    // Accepts one queued connection, waiting at most `limit`.
    std::unique_ptr<Socket> accept_one(std::chrono::milliseconds limit) const {
        if (!readable(socket_.s, limit)) return nullptr;
        // A failed accept still gives a non-null Socket, holding INVALID_SOCKET.
        return std::make_unique<Socket>(accept(socket_.s, nullptr, nullptr));
    }

    static bool readable(SOCKET s, std::chrono::milliseconds limit) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        // 1500 ms becomes 1 second and 500000 microseconds.
        timeval tv{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000 * 1000)};
        // Winsock ignores the first argument; timeout (0) and error (-1) both give false.
        return select(0, &set, nullptr, nullptr, &tv) == 1;
    }

private:
    Socket socket_;
    bool ok_ = false;
    std::uint16_t port_ = 0;
};

}  // namespace win_test
