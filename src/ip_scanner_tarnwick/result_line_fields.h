#pragma once
// The fields of a result line as the result box shows it, for the actions on a line:
// discovery::parse_result_line, in QString.

#include <QString>
#include <optional>

struct ResultLineFields {
    QString address;        // a dotted IPv4 address, at the start of the line
    QString mac;            // the MAC text: "Unknown" or the address as found
    qsizetype mac_start{};  // where the MAC text begins in the line
};

// nullopt for a line the user has edited into something other than a result line.
std::optional<ResultLineFields> result_line_fields(const QString& line);
