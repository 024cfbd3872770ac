// Late echo replies for the test lab, as a phone in power save gives them: for each NETNS
// DELAY_MS pair it opens a raw ICMP socket in the namespace (a /proc/PID/ns/net file, whose
// kernel replies lab.sh has switched off) and answers each echo request there after
// DELAY_MS. One process serves every such host of a lab. Prints "ready" when every socket
// is open; runs until killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Prints the text for the current errno, so call it straight after the failing call, before
// another library call can change errno.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lab_echo: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void enter_namespace(int fd, const char* what) {
    if (::setns(fd, CLONE_NEWNET) != 0) fail(std::string("setns ") + what);
}

// The Internet checksum: 16-bit words in network order, carries folded back in, result inverted.
// Bytes 00 00 00 00 12 34 00 01 sum to 0x1235 and give 0xEDCA; the caller stores the high byte
// first.
std::uint16_t checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

struct Reply {
    int fd;
    sockaddr_in to;
    std::vector<unsigned char> icmp;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: lab_echo NETNS DELAY_MS [NETNS DELAY_MS...]\n");
        return 2;
    }
    // Keeps a handle on the starting namespace; after setns, /proc/self/ns/net would name the
    // namespace just entered.
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) fail("open /proc/self/ns/net");
    std::vector<pollfd> sockets;
    std::map<int, int> delay_ms;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int ns = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (ns < 0) fail(std::string("open ") + argv[i]);
        enter_namespace(ns, argv[i]);
        const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
        if (fd < 0) fail("raw ICMP socket");
        enter_namespace(home, "back");
        ::close(ns);
        sockets.push_back({fd, POLLIN, 0});
        delay_ms[fd] = std::atoi(argv[i + 1]);
    }
    std::printf("ready\n");
    // Stdout into a pipe is block-buffered, so without the flush a waiting parent would not see
    // the line.
    std::fflush(stdout);

    // Sorted by due time, with equal times allowed, so begin() is the next reply to send. A
    // request at 0 ms with delay 700 is due after one at 10 ms with delay 100 (700 against 110).
    std::multimap<Clock::time_point, Reply> due;
    for (;;) {
        int wait_ms = -1;
        if (!due.empty()) {
            // Rounded up: with 0.4 ms left, a wait of 0 would make the loop spin. An overdue reply
            // gives a negative count, which is clamped because poll takes a negative timeout as
            // "wait for ever".
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due.begin()->first - Clock::now()).count();
            wait_ms = static_cast<int>(std::max<long long>(0, left));
        }
        if (::poll(sockets.data(), sockets.size(), wait_ms) < 0 && errno != EINTR) fail("poll");
        for (pollfd& entry : sockets) {
            if ((entry.revents & POLLIN) == 0) continue;
            unsigned char packet[65536];
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            const ssize_t got =
                ::recvfrom(entry.fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
            if (got < static_cast<ssize_t>(sizeof(ip))) continue;
            // A raw IPv4 socket delivers the IP header too. Its length is in 32-bit words: a low
            // nibble of 5 means 20 bytes.
            const std::size_t header = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
            if (static_cast<std::size_t>(got) < header + 8 || packet[header] != ICMP_ECHO) continue;
            // Copied because the packet buffer is reused. Identifier, sequence number and payload
            // stay as sent, which lets ping match the reply to its request.
            Reply reply{entry.fd, from, std::vector<unsigned char>(packet + header, packet + got)};
            reply.icmp[0] = ICMP_ECHOREPLY;
            // The checksum is computed with its own field set to zero.
            reply.icmp[2] = reply.icmp[3] = 0;
            const std::uint16_t sum = checksum(reply.icmp.data(), reply.icmp.size());
            reply.icmp[2] = static_cast<unsigned char>(sum >> 8);
            reply.icmp[3] = static_cast<unsigned char>(sum & 0xFF);
            due.emplace(Clock::now() + std::chrono::milliseconds(delay_ms[entry.fd]), std::move(reply));
        }
        while (!due.empty() && due.begin()->first <= Clock::now()) {
            // This reference points into the map, so the entry is erased only after sending.
            const Reply& reply = due.begin()->second;
            ::sendto(reply.fd, reply.icmp.data(), reply.icmp.size(), 0, reinterpret_cast<const sockaddr*>(&reply.to),
                     sizeof reply.to);
            due.erase(due.begin());
        }
    }
}
