#include "ip_scanner_tarnwick/result_line_fields.h"

#include <QStringList>

#include "discovery/result_list.h"

namespace {

const QString kSeparator = QStringLiteral(" | ");

bool is_dotted_ipv4(const QString& text) {
    const QStringList octets = text.split('.');
    if (octets.size() != 4) return false;
    for (const QString& octet : octets) {
        if (octet.isEmpty() || octet.size() > 3) return false;
        for (const QChar c : octet)
            if (c < '0' || c > '9') return false;
        if (octet.toInt() > 255) return false;
    }
    return true;
}

// `text` is `value` followed by spaces up to `width` characters (a longer value has none).
bool is_padded(const QString& text, const QString& value, qsizetype width) {
    const qsizetype padded = std::max(value.size(), width);
    if (text.size() != padded) return false;
    for (qsizetype i = value.size(); i < text.size(); ++i)
        if (text[i] != ' ') return false;
    return true;
}

}  // namespace

std::optional<ResultLineFields> result_line_fields(const QString& line) {
    const qsizetype first = line.indexOf(kSeparator);
    if (first < 0) return std::nullopt;
    const qsizetype mac_start = first + kSeparator.size();
    const qsizetype second = line.indexOf(kSeparator, mac_start);
    if (second < 0) return std::nullopt;

    const QString address_field = line.left(first);
    const QString address = address_field.trimmed();
    if (!is_dotted_ipv4(address) || !is_padded(address_field, address, discovery::kAddressWidth)) return std::nullopt;

    const QString mac_field = line.mid(mac_start, second - mac_start);
    const QString mac = mac_field.trimmed();
    if (mac.isEmpty() || mac.contains(' ') || !is_padded(mac_field, mac, discovery::kMacWidth)) return std::nullopt;
    if (line.mid(second + kSeparator.size()).trimmed().isEmpty()) return std::nullopt;
    return ResultLineFields{address, mac, mac_start};
}
