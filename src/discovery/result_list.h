#pragma once
// Result lines and the header above them.

#include <string>
#include <string_view>

namespace discovery {

constexpr std::size_t kAddressWidth = 18;
constexpr std::size_t kMacWidth = 20;

// address padded to 18 code points, " | ", MAC text padded to 20, " | ", device text.
// Longer values are written whole.
std::string format_result_line(std::string_view address, std::string_view mac, std::string_view device);

// The column line and the 75-hyphen rule, each followed by a line break.
const std::string& result_header();

}  // namespace discovery
