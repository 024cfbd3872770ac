#include "platform/internal/netlink_linux.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::netlink {

namespace {

std::size_t aligned(std::size_t size) { return (size + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1}; }

class Socket {
public:
    Socket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::atomic<std::uint32_t> next_sequence{1};

}  // namespace

Request::Request(std::uint16_t type, std::uint16_t flags, const void* family_header, std::size_t size) {
    bytes_.resize(NLMSG_HDRLEN + aligned(size));
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    std::memcpy(bytes_.data(), &header, sizeof header);
    std::memcpy(bytes_.data() + NLMSG_HDRLEN, family_header, size);
}

void Request::add_attribute(std::uint16_t type, const void* data, std::size_t size) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + RTA_SPACE(size));
    rtattr attribute{};
    attribute.rta_type = type;
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(bytes_.data() + at, &attribute, sizeof attribute);
    std::memcpy(bytes_.data() + at + RTA_LENGTH(0), data, size);
}

int exchange(const Request& request, const std::function<void(const nlmsghdr&)>& each) {
    const Socket socket;
    if (socket.fd() < 0) return -1;
    // The kernel answers at once; the limit only keeps a broken socket from hanging a sweep.
    const timeval limit{1, 0};
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return -1;

    std::vector<unsigned char> bytes = request.bytes();
    nlmsghdr header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    header.nlmsg_len = static_cast<std::uint32_t>(bytes.size());
    header.nlmsg_seq = next_sequence.fetch_add(1);
    std::memcpy(bytes.data(), &header, sizeof header);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(bytes.size()))
        return -1;

    const bool dump = (header.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
    // Aligned for nlmsghdr; large enough for any message the kernel sends in one datagram.
    std::vector<std::uint64_t> buffer(32768 / sizeof(std::uint64_t));
    for (;;) {
        sockaddr_nl from{};
        socklen_t from_size = sizeof from;
        const ssize_t got = ::recvfrom(socket.fd(), buffer.data(), buffer.size() * sizeof(std::uint64_t), 0,
                                       reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -1;
        if (from.nl_pid != 0) continue;  // only the kernel answers
        int left = static_cast<int>(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != header.nlmsg_seq) continue;
            if (message->nlmsg_type == NLMSG_DONE) return 0;
            if (message->nlmsg_type == NLMSG_ERROR) {
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return -1;
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                return error->error;  // 0: an acknowledgement
            }
            each(*message);
            if (!dump) return 0;
        }
    }
}

std::vector<std::string_view> attributes(const nlmsghdr& message, std::size_t size, std::size_t highest_type) {
    std::vector<std::string_view> found(highest_type + 1);
    if (message.nlmsg_len < NLMSG_LENGTH(size)) return found;
    const auto* start = reinterpret_cast<const unsigned char*>(NLMSG_DATA(&message)) + NLMSG_ALIGN(size);
    int left = static_cast<int>(message.nlmsg_len - NLMSG_LENGTH(NLMSG_ALIGN(size)));
    for (auto* attribute = reinterpret_cast<const rtattr*>(start); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type > highest_type) continue;
        found[attribute->rta_type] =
            std::string_view(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute));
    }
    return found;
}

}  // namespace platform::netlink
