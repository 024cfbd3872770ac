#pragma once
// The live filter: which result lines contain the search text, ignoring case.

#include <string>
#include <string_view>
#include <vector>

namespace results {

// The lines, in list order, whose lower-cased form contains the lower-cased query as a
// contiguous substring. An empty query selects every line; the query is not trimmed.
std::vector<std::string> select_matching(const std::vector<std::string>& lines, std::string_view query);

}  // namespace results
