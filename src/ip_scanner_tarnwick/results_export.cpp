/*
 * Turns result lines into a table of strings, and that table into clipboard text or CSV.
 * results_table does the parsing and the vendor and name lookups; the two writers only format its
 * rows, and both pass cells through defused. They differ in separators inside a cell: the
 * clipboard text replaces them with spaces, the CSV quotes them.
 */
#include "ip_scanner_tarnwick/results_export.h"

#include "discovery/mac_vendor.h"
#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/utf8_text.h"

namespace {

QString trimmed(std::string_view utf8) { return from_utf8(utf8).trimmed(); }

QString vendor_of(const QString& mac) {
    const discovery::MacVendor vendor = discovery::lookup_mac_vendor(mac.toStdString());
    if (vendor.kind != discovery::MacKind::known_vendor) return {};
    return from_utf8(vendor.name);
}

bool runs_as_formula(const QString& cell) {
    return !cell.isEmpty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@');
}

// Spreadsheets may evaluate a cell that begins with one of these characters; the leading
// apostrophe makes it text, so a host named "-lab" is written as "'-lab".
QString defused(const QString& cell) { return runs_as_formula(cell) ? '\'' + cell : cell; }

}  // namespace

std::vector<QStringList> results_table(const std::vector<std::string>& lines, const KnownName& known_name) {
    std::vector<QStringList> table;
    table.reserve(lines.size() + 1);
    table.push_back({"IP", "MAC", "Vendor", "Name", "Device"});
    for (const std::string& line : lines) {
        // Lines come from the sweep, so each has its two separators; the device text keeps
        // whatever follows the second.
        const std::optional<discovery::ResultLineParts> parts = discovery::split_result_line(line);
        // A line that cannot be split is kept whole in the first column, with four empty cells, so
        // the row still matches the five headings.
        if (!parts) {
            table.push_back({trimmed(line), {}, {}, {}, {}});
            continue;
        }
        const QString address = trimmed(parts->address);
        const QString mac = trimmed(parts->mac);
        const QString name = known_name ? known_name(address).trimmed() : QString();
        table.push_back({address, mac, vendor_of(mac), name, trimmed(parts->device)});
    }
    return table;
}

QString table_as_tab_separated(const std::vector<QStringList>& table) {
    QString text;
    for (const QStringList& row : table) {
        QStringList cells;
        for (QString cell : row) {
            // Each character is replaced by one space in a copy of the cell, so a tab or line
            // break in a name cannot add a column or row.
            for (QChar& c : cell)
                if (c == '\t' || c == '\n' || c == '\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                    c = ' ';
            cells << defused(cell);
        }
        text += cells.join('\t') + '\n';
    }
    return text;
}

QByteArray table_as_csv(const std::vector<QStringList>& table) {
    QString text;
    for (const QStringList& row : table) {
        QStringList cells;
        for (const QString& value : row) {
            // Defusing comes before quoting, so the apostrophe lands inside the quotes: =1,2
            // becomes "'=1,2".
            QString cell = defused(value);
            if (cell.contains(',') || cell.contains('"') || cell.contains('\n') || cell.contains('\r'))
                cell = '"' + cell.replace('"', QStringLiteral("\"\"")) + '"';
            cells << cell;
        }
        text += cells.join(',') + QStringLiteral("\r\n");
    }
    // The leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding of non-ASCII names.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString proposed_csv_name(const QString& prefix, const QDate& date) {
    QString safe;
    for (const QChar c : prefix) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        safe += kept ? c : QChar('_');
    }
    // Cutting comes before removing dots, because the cut can leave a dot at the end. "lab/2."
    // becomes "lab_2." and then "lab_2"; a prefix of dots alone ends up empty and is left out of
    // the name.
    safe.truncate(40);
    while (safe.endsWith('.')) safe.chop(1);
    const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
    return safe.isEmpty() ? QStringLiteral("corvane-%1.csv").arg(day)
                          : QStringLiteral("corvane-%1-%2.csv").arg(safe, day);
}
