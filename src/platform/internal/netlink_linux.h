#pragma once
// One request to the kernel's routing socket (rtnetlink) and its replies, for the route,
// neighbour and link readers of this folder. Linux only.

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace platform::netlink {

// A request: the netlink header, the family header (ndmsg, rtmsg, ...) and attributes.
class Request {
public:
    Request(std::uint16_t type, std::uint16_t flags, const void* family_header, std::size_t size);
    void add_attribute(std::uint16_t type, const void* data, std::size_t size);
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// Sends `request` and hands each reply message to `each` (for a dump, until the kernel's
// end mark; otherwise the one answer). Gives 0, or the kernel's negative errno for the
// request (-EACCES for a prohibit route, say), or -1 when the socket failed or the reply
// did not come within a second.
int exchange(const Request& request, const std::function<void(const nlmsghdr&)>& each);

// The attributes that follow a family header of `size` bytes in `message`, by type; a
// later one of the same type replaces an earlier one.
std::vector<std::string_view> attributes(const nlmsghdr& message, std::size_t size, std::size_t highest_type);

}  // namespace platform::netlink
