#pragma once
// Result lines and the header above them: the one place that writes a line and reads it back.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace discovery {

constexpr std::size_t kAddressWidth = 18;
constexpr std::size_t kMacWidth = 20;

// Between the fields of a result line, and of the identity lines above the results.
inline constexpr std::string_view kFieldSeparator = " | ";

// The MAC text of a host whose MAC address is not known.
inline constexpr std::string_view kUnknownMac = "Unknown";

// address padded to 18 code points, " | ", MAC text padded to 20, " | ", device text.
// Longer values are written whole.
std::string format_result_line(std::string_view address, std::string_view mac, std::string_view device);

// The column line and the 75-hyphen rule, each followed by a line break.
const std::string& result_header();

// The three parts of a line around its first two separators, as they stand (padding and all).
// The device part keeps whatever follows the second separator, separators included.
struct ResultLineParts {
    std::string_view address;
    std::string_view mac;
    std::string_view device;
};

// nullopt when `line` has fewer than two separators.
std::optional<ResultLineParts> split_result_line(std::string_view line);

// The fields of a line that still reads as a result line, for the actions on it.
struct ResultLineFields {
    std::string_view address;  // a dotted IPv4 address, at the start of the line
    std::string_view mac;      // the MAC text: "Unknown" or the address as found
    std::size_t mac_start{};   // where the MAC text begins in the line (the address is ASCII)
};

// The fields of `line` when it reads as format_result_line writes it: a dotted IPv4 address
// padded to its column, " | ", a MAC text without blanks padded to its column, " | ", a
// device text that is not all white space. A line the user has edited into something else
// gives nullopt, and so no actions on it.
std::optional<ResultLineFields> parse_result_line(std::string_view line);

}  // namespace discovery
