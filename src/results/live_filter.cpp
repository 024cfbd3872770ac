#include "results/live_filter.h"

#include <QChar>

#include "platform/text.h"

namespace results {

namespace {

constexpr char32_t capital_i_with_dot_above = 0x0130;

// QString::toLower() of one code point, without building a QString for it: Qt's simple
// mapping, and for U+0130 the one unconditional full mapping Unicode gives for lower
// case, "i" and a combining dot above (the conditional ones, such as the final sigma,
// Qt does not apply either).
void append_lowered(std::string& out, char32_t c) {
    if (c == capital_i_with_dot_above) {
        out += "i\u0307";
    } else {
        platform::text::append_utf8(out, QChar::toLower(c));
    }
}

}  // namespace

// The filter runs on the UI thread, so Qt's case mapping serves it. Malformed UTF-8 reads
// as in the rest of the program (one U+FFFD per maximal ill-formed subpart).
std::string lower_case(std::string_view utf8) {
    std::string lowered;
    lowered.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char byte = utf8[pos];
        if (static_cast<unsigned char>(byte) < 0x80) {
            // Most of a line is ASCII (addresses, MACs, labels): no decoding for it.
            lowered.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
            ++pos;
            continue;
        }
        append_lowered(lowered, platform::text::next_code_point(utf8, pos));
    }
    return lowered;
}

std::vector<std::string> select_matching(const std::vector<std::string>& lines, std::string_view query) {
    if (query.empty()) return lines;
    const std::string lowered_query = lower_case(query);
    std::vector<std::string> selected;
    for (const std::string& line : lines) {
        if (lower_case(line).find(lowered_query) != std::string::npos) selected.push_back(line);
    }
    return selected;
}

}  // namespace results
