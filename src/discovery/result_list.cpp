#include "discovery/result_list.h"

#include <algorithm>

#include "platform/text.h"

namespace discovery {

namespace {

namespace text = platform::text;

void append_padded(std::string& line, std::string_view value, std::size_t width) {
    line += value;
    const std::size_t length = text::code_point_count(value);
    if (length < width) line.append(width - length, ' ');
}

// Four groups of one to three decimal digits, each at most 255, joined by dots.
bool is_dotted_ipv4(std::string_view address) {
    int groups = 0;
    std::size_t pos = 0;
    while (groups < 4) {
        std::size_t digits = 0;
        int value = 0;
        while (pos < address.size() && address[pos] >= '0' && address[pos] <= '9' && digits < 4) {
            value = value * 10 + (address[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        ++groups;
        if (groups < 4 && (pos >= address.size() || address[pos++] != '.')) return false;
    }
    return pos == address.size();
}

// `field` less its trailing spaces, when it is that value padded to `width` code points
// (a longer value has no padding).
std::optional<std::string_view> padded_value(std::string_view field, std::size_t width) {
    const std::size_t end = field.find_last_not_of(' ');
    const std::string_view value = field.substr(0, end == std::string_view::npos ? 0 : end + 1);
    const std::size_t value_length = text::code_point_count(value);
    const std::size_t padding = field.size() - value.size();
    if (value_length + padding != std::max(value_length, width)) return std::nullopt;
    return value;
}

bool begins_or_ends_in_white_space(std::string_view utf8) {
    if (utf8.empty()) return false;
    std::size_t pos = 0;
    if (text::is_white_space(text::next_code_point(utf8, pos))) return true;
    const std::u32string code_points = text::to_utf32(utf8);
    return text::is_white_space(code_points.back());
}

bool all_white_space(std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size())
        if (!text::is_white_space(text::next_code_point(utf8, pos))) return false;
    return true;
}

}  // namespace

std::string format_result_line(std::string_view address, std::string_view mac, std::string_view device) {
    std::string line;
    line.reserve(address.size() + mac.size() + device.size() + kAddressWidth + kMacWidth);
    append_padded(line, address, kAddressWidth);
    line += kFieldSeparator;
    append_padded(line, mac, kMacWidth);
    line += kFieldSeparator;
    line += device;
    return line;
}

const std::string& result_header() {
    static const std::string header =
        format_result_line("IP Address", "MAC Address", "Device Info") + "\n" + std::string(75, '-') + "\n";
    return header;
}

std::optional<ResultLineParts> split_result_line(std::string_view line) {
    const std::size_t first = line.find(kFieldSeparator);
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t mac_start = first + kFieldSeparator.size();
    const std::size_t second = line.find(kFieldSeparator, mac_start);
    if (second == std::string_view::npos) return std::nullopt;
    return ResultLineParts{line.substr(0, first), line.substr(mac_start, second - mac_start),
                           line.substr(second + kFieldSeparator.size())};
}

std::optional<ResultLineFields> parse_result_line(std::string_view line) {
    const std::optional<ResultLineParts> parts = split_result_line(line);
    if (!parts) return std::nullopt;
    const std::optional<std::string_view> address = padded_value(parts->address, kAddressWidth);
    if (!address || !is_dotted_ipv4(*address)) return std::nullopt;
    const std::optional<std::string_view> mac = padded_value(parts->mac, kMacWidth);
    if (!mac || mac->empty() || mac->find(' ') != std::string_view::npos || begins_or_ends_in_white_space(*mac))
        return std::nullopt;
    if (all_white_space(parts->device)) return std::nullopt;
    return ResultLineFields{*address, *mac, parts->address.size() + kFieldSeparator.size()};
}

}  // namespace discovery
