#pragma once
// The result list as a table for a spreadsheet: copied as tab-separated text, or saved as
// a CSV file.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

// The name known for an address at this moment; empty when none is.
using KnownName = std::function<QString(const QString& address)>;

// The header row "IP", "MAC", "Vendor", "Name", "Device", then one row per line in list
// order, each field trimmed. Vendor: the MAC's vendor from the built-in registry, empty
// for a private, unknown or missing MAC. Name: `known_name` of the address (empty when
// `known_name` is).
std::vector<QStringList> results_table(const std::vector<std::string>& lines, const KnownName& known_name);

// Tab-separated, one row a line ended by '\n'. A tab or line break inside a cell would
// split it, so it reads as a space; a cell that a spreadsheet would run as a formula is
// defused as for CSV.
QString table_as_tab_separated(const std::vector<QStringList>& table);

// UTF-8 with a byte-order mark (so that a spreadsheet reads the Hebrew right), RFC 4180:
// rows ended by CRLF, a cell holding a comma, a quote or a line break in quotes with its
// quotes doubled. A cell beginning with '=', '+', '-' or '@' gets a leading "'", so that no
// spreadsheet runs it as a formula.
QByteArray table_as_csv(const std::vector<QStringList>& table);

// "corvane-<prefix>-<date>.csv", the date as yyyy-MM-dd. The prefix is the range entry's
// text, so only letters, digits, '.', '-' and '_' of it are kept (anything else, a path
// separator say, reads as '_'), without the trailing dot of "192.168.1." and at most 40
// characters long; without a prefix "corvane-<date>.csv".
QString proposed_csv_name(const QString& prefix, const QDate& date);
