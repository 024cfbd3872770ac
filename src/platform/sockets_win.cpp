// Windows sockets (Winsock 2) for the connect probes and the route probe; the host name.

#include "platform/sockets.h"

#include "platform/internal/sockets_native.h"
#include "platform/internal/utf16_win.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

int socket_layer_status() {
    static std::once_flag once;
    static int status = WSANOTINITIALISED;
    // Concurrent first callers wait here until status is set. A failed start-up is stored too, so
    // later calls return that error without another attempt.
    std::call_once(once, [] {
        WSADATA data;
        status = WSAStartup(MAKEWORD(2, 2), &data);
    });
    return status;
}

namespace {

// Keeps a failure from being returned as 0, which callers read as success. Call it right after the
// failing call, since later Winsock calls can change the last error.
int last_error_or(int fallback) {
    const int error = WSAGetLastError();
    return error != 0 ? error : fallback;
}

// Waits for a non-blocking connect to finish; select rather than WSAPoll, which misses
// refused connections on Windows before 10 version 2004.
int finish_connect(SOCKET s, std::chrono::milliseconds timeout) {
    // A negative timeout becomes 0, a single check without waiting. A timeout of 2500 ms splits
    // into 2 seconds and 500000 microseconds.
    const long long ms = std::max<long long>(0, timeout.count());
    timeval limit{};
    limit.tv_sec = static_cast<long>(ms / 1000);
    limit.tv_usec = static_cast<long>((ms % 1000) * 1000);
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Winsock reports a failed connect in the except set, not as writable; without this set a
    // refusal would last until the timeout.
    FD_SET(s, &failed);
    const int ready = select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0) return WSAETIMEDOUT;
    if (ready == SOCKET_ERROR) return last_error_or(WSAEINVAL);
    int error = 0;
    int length = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == SOCKET_ERROR) {
        return last_error_or(WSAEINVAL);
    }
    if (error == 0 && FD_ISSET(s, &failed)) return WSAECONNREFUSED;  // failed, code lost
    return error;
}

}  // namespace

int tcp_connect_probe(Ipv4Address address, std::uint16_t port, std::chrono::milliseconds timeout) {
    if (const int status = socket_layer_status(); status != 0) return status;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address.network_order;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return last_error_or(WSAEINVAL);
    int result = 0;
    u_long non_blocking = 1;
    // Set before connect, which would otherwise block for the system's own time limit, whatever
    // the timeout.
    if (ioctlsocket(s, FIONBIO, &non_blocking) == SOCKET_ERROR) {
        result = last_error_or(WSAEINVAL);
    } else if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        // WSAEWOULDBLOCK means the connect is under way; any other error is final.
        result = error == WSAEWOULDBLOCK ? finish_connect(s, timeout) : (error != 0 ? error : WSAEINVAL);
    }
    // A close error counts only when the connect succeeded, so the first failure is the one
    // returned.
    if (closesocket(s) == SOCKET_ERROR && result == 0) result = last_error_or(WSAEINVAL);
    return result;
}

std::optional<std::string> udp_route_local_address(const std::string& target_ipv4, std::uint16_t port) {
    if (socket_layer_status() != 0) return std::nullopt;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, target_ipv4.c_str(), &peer.sin_addr) != 1) return std::nullopt;

    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return std::nullopt;
    std::optional<std::string> local;
    sockaddr_in own{};
    int own_length = sizeof own;
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != SOCKET_ERROR &&
        getsockname(s, reinterpret_cast<sockaddr*>(&own), &own_length) != SOCKET_ERROR && own.sin_family == AF_INET) {
        local = ipv4_text(own.sin_addr);
    }
    closesocket(s);
    return local;
}

// The DNS host name in Unicode: gethostname would give it in the ANSI code page.
std::optional<std::string> host_name() {
    DWORD size = 0;
    GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    if (GetLastError() != ERROR_MORE_DATA || size == 0) return std::nullopt;
    std::vector<wchar_t> wide(size);
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, wide.data(), &size)) return std::nullopt;
    if (size == 0) return std::string();
    std::string utf8 = native::narrow(std::wstring_view(wide.data(), size));
    if (utf8.empty()) return std::nullopt;
    return utf8;
}

}  // namespace platform
