#include "ip_scanner_tarnwick/result_line_fields.h"

#include <string>

#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/utf8_text.h"

std::optional<ResultLineFields> result_line_fields(const QString& line) {
    const std::string utf8 = line.toStdString();
    const std::optional<discovery::ResultLineFields> fields = discovery::parse_result_line(utf8);
    if (!fields) return std::nullopt;
    // The address and its padding are ASCII, so the MAC begins at the same place in UTF-16.
    return ResultLineFields{from_utf8(fields->address), from_utf8(fields->mac),
                            static_cast<qsizetype>(fields->mac_start)};
}
