#include "results/live_filter.h"

#include <QString>

#include "platform/text.h"

namespace results {

// The filter runs on the UI thread, so Qt's case mapping serves it. The core's decoder
// reads malformed UTF-8 as the rest of the program does (one U+FFFD per maximal
// ill-formed subpart; Qt's gives one per byte).
std::string lower_case(std::string_view utf8) {
    const std::u32string code_points = platform::text::to_utf32(utf8);
    return QString::fromUcs4(code_points.data(), static_cast<qsizetype>(code_points.size())).toLower().toStdString();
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
