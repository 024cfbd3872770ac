#pragma once
// The live filter: which result lines contain the search text, ignoring case.

#include <string>
#include <string_view>
#include <vector>

namespace results {

// The lines, in list order, whose lower-cased form contains the lower-cased query as a
// contiguous substring. An empty query selects every line; the query is not trimmed.
std::vector<std::string> select_matching(const std::vector<std::string>& lines, std::string_view query);

// The lower-cased form: Unicode's full lower-case mappings, character by character without
// context (no final-sigma rule), so that a query and a line are lowered alike.
std::string lower_case(std::string_view utf8);

}  // namespace results
