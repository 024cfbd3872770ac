#pragma once
// The fields of a result line as the result box shows it, for the actions on a line.

#include <QString>
#include <optional>

struct ResultLineFields {
    QString address;        // a dotted IPv4 address, at the start of the line
    QString mac;            // the MAC text: "Unknown" or the address as found
    qsizetype mac_start{};  // where the MAC text begins in the line
};

// The fields of `line` when it still reads as a result line: a dotted IPv4 address padded
// to its column, " | ", the MAC text padded to its column, " | ", a device text. A line the
// user has edited into something else gives nullopt, and so no actions on it.
std::optional<ResultLineFields> result_line_fields(const QString& line);
