#include "results/live_filter.h"

#include "platform/text.h"

namespace results {

std::vector<std::string> select_matching(const std::vector<std::string>& lines, std::string_view query) {
    if (query.empty()) return lines;
    const std::string lowered_query = platform::text::to_lower(query);
    std::vector<std::string> selected;
    for (const std::string& line : lines) {
        if (platform::text::to_lower(line).find(lowered_query) != std::string::npos) selected.push_back(line);
    }
    return selected;
}

}  // namespace results
