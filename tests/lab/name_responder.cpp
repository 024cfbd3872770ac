// A hostile host of the test lab that answers NetBIOS node status and mDNS queries with what
// a careless or malicious one might send: each query gets a truncated reply, an oversized
// one, one with the wrong transaction id, one that claims more than it holds and a good one
// sent from another address (SPOOF). With "junk-then-good" a good reply follows last.
//
//   name_responder hostile|junk-then-good SPOOF
//
// Binds UDP 137 and 5353 on every address, joins the mDNS group on eth0, prints "ready"
// and answers until it is killed (the lab's teardown does that).
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void put_name(Bytes& out, const std::string& dotted) {
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t end = dotted.find('.', start);
        if (end == std::string::npos) end = dotted.size();
        out.push_back(static_cast<std::uint8_t>(end - start));
        out.insert(out.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(end));
        start = end + 1;
    }
    out.push_back(0);
}

Bytes node_status(unsigned id, const std::string& name, const std::string& group, unsigned claimed = 0) {
    Bytes out;
    put16(out, id);
    put16(out, 0x8400);
    put16(out, 0);
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    out.push_back(32);
    out.push_back('C');
    out.push_back('K');
    for (int i = 0; i < 30; ++i) out.push_back('A');
    out.push_back(0);
    put16(out, 0x21);
    put16(out, 1);
    out.insert(out.end(), 4, 0);
    const unsigned count = group.empty() ? 1 : 2;
    put16(out, 1 + count * 18 + 6);
    out.push_back(static_cast<std::uint8_t>(claimed != 0 ? claimed : count));
    const auto entry = [&out](std::string text, unsigned flags) {
        text.resize(15, ' ');
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        put16(out, flags);
    };
    entry(name, 0x0400);
    if (!group.empty()) entry(group, 0x8400);
    out.insert(out.end(), 6, 0);
    return out;
}

// A legacy unicast reply: the question of `query` repeated, a PTR answer to `target`.
Bytes pointer_reply(unsigned id, const Bytes& query, const std::string& target) {
    Bytes out;
    put16(out, id);
    put16(out, 0x8400);
    put16(out, 1);
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    out.insert(out.end(), query.begin() + 12, query.end());
    put16(out, 0xC00C);
    put16(out, 12);
    put16(out, 0x8001);
    out.insert(out.end(), {0, 0, 0, 10});
    Bytes rdata;
    put_name(rdata, target);
    put16(out, static_cast<unsigned>(rdata.size()));
    out.insert(out.end(), rdata.begin(), rdata.end());
    return out;
}

int bound_socket(const char* address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int fragment = IP_PMTUDISC_DONT;  // the oversized reply goes out in fragments
    ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &fragment, sizeof fragment);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &own.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
        std::perror("name_responder: bind");
        std::exit(1);
    }
    return fd;
}

void send(int fd, const sockaddr_in& to, const Bytes& bytes) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: name_responder hostile|junk-then-good SPOOF\n");
        return 2;
    }
    const bool good_last = std::strcmp(argv[1], "junk-then-good") == 0;
    const int netbios = bound_socket("0.0.0.0", 137);
    const int mdns = bound_socket("0.0.0.0", 5353);
    const int spoof_netbios = bound_socket(argv[2], 137);
    const int spoof_mdns = bound_socket(argv[2], 5353);
    ip_mreqn group{};
    ::inet_pton(AF_INET, "224.0.0.251", &group.imr_multiaddr);
    group.imr_ifindex = static_cast<int>(::if_nametoindex("eth0"));
    if (::setsockopt(mdns, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
        std::perror("name_responder: join");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd fds[2] = {{netbios, POLLIN, 0}, {mdns, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            Bytes query(9000);
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                ::recvfrom(fds[i].fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 12) continue;
            query.resize(static_cast<std::size_t>(got));
            if (i == 1 && (query[2] & 0x80) != 0) continue;  // a response on the group, not a query
            const unsigned id = (query[0] << 8) | query[1];
            Bytes good;
            Bytes last;
            if (i == 0) {
                good = node_status(id, "SPOOFED", "SPOOFGROUP");
                send(netbios, from, node_status(id ^ 0x5555, "WRONG-ID", "WRONGGROUP"));
                send(netbios, from, node_status(id, "CLAIMS-MORE", "", 200));
                send(spoof_netbios, from, good);
                if (good_last) last = node_status(id, "GOOD-AFTER-JUNK", "LABGROUP");
            } else {
                good = pointer_reply(id, query, "spoofed.local");
                send(mdns, from, pointer_reply(id ^ 0x5555, query, "wrong-id.local"));
                send(spoof_mdns, from, good);
                if (good_last) last = pointer_reply(id, query, "evil\xE2\x80\xA8pc.local");
            }
            const int fd = i == 0 ? netbios : mdns;
            send(fd, from, Bytes(good.begin(), good.begin() + 20));  // truncated
            Bytes oversized = good;
            oversized.resize(10000, 'x');  // more than any reply may be
            send(fd, from, oversized);
            if (!last.empty()) send(fd, from, last);
        }
    }
}
