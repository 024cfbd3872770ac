// TCP listeners for the test lab: one process serves every host of a lab. For each
// NETNS PORTS pair it enters the namespace (a /proc/PID/ns/net file), listens on
// 0.0.0.0:PORT for each PORT of "P[+P...]", and goes back. A socket stays in the namespace
// it was made in, so a single poll loop then accepts and closes connections for all of
// them. Prints "ready" when every socket listens; runs until killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lab_listener: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

bool parse_ports(const std::string& text, std::vector<int>& ports) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('+', start);
        const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (item.empty() || item.size() > 5 || item.find_first_not_of("0123456789") != std::string::npos) return false;
        const int port = std::atoi(item.c_str());
        if (port < 1 || port > 65535) return false;
        ports.push_back(port);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return !ports.empty();
}

void enter_namespace(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(std::string("open ") + path);
    if (::setns(fd, CLONE_NEWNET) != 0) fail(std::string("setns ") + path);
    ::close(fd);
}

int listen_on(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail("socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("bind port " + std::to_string(port));
    if (::listen(fd, SOMAXCONN) != 0) fail("listen port " + std::to_string(port));
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: lab_listener NETNS PORT[+PORT...] [NETNS PORTS]...\n");
        return 2;
    }
    // A large lab listens on more sockets than the usual soft limit allows.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) fail("open /proc/self/ns/net");
    std::vector<pollfd> sockets;
    for (int i = 1; i < argc; i += 2) {
        std::vector<int> ports;
        if (!parse_ports(argv[i + 1], ports)) {
            std::fprintf(stderr, "lab_listener: bad ports '%s'\n", argv[i + 1]);
            return 2;
        }
        enter_namespace(argv[i]);
        for (int port : ports) sockets.push_back({listen_on(port), POLLIN, 0});
        if (::setns(home, CLONE_NEWNET) != 0) fail("setns back");
    }
    ::close(home);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        const int n = ::poll(sockets.data(), sockets.size(), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (pollfd& socket : sockets) {
            if (!(socket.revents & POLLIN)) continue;
            for (;;) {
                const int client = ::accept4(socket.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) break;
                ::close(client);
            }
        }
    }
}
