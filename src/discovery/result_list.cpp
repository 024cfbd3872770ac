#include "discovery/result_list.h"

#include "platform/text.h"

namespace discovery {

namespace {

void append_padded(std::string& line, std::string_view value, std::size_t width) {
    line += value;
    const std::size_t length = platform::text::code_point_count(value);
    if (length < width) line.append(width - length, ' ');
}

}  // namespace

std::string format_result_line(std::string_view address, std::string_view mac, std::string_view device) {
    std::string line;
    line.reserve(address.size() + mac.size() + device.size() + kAddressWidth + kMacWidth);
    append_padded(line, address, kAddressWidth);
    line += " | ";
    append_padded(line, mac, kMacWidth);
    line += " | ";
    line += device;
    return line;
}

const std::string& result_header() {
    static const std::string header =
        format_result_line("IP Address", "MAC Address", "Device Info") + "\n" + std::string(75, '-') + "\n";
    return header;
}

}  // namespace discovery
