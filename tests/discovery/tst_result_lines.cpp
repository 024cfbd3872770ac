#include <QtTest>
#include <optional>

#include "discovery/result_list.h"
#include "platform/text.h"

using discovery::format_result_line;

class ResultLinesTest : public QObject {
    Q_OBJECT
private slots:
    void header();
    void line_data();
    void line();
    void fields_of_a_line_data();
    void fields_of_a_line();
    void parts_of_a_line_data();
    void parts_of_a_line();
};

void ResultLinesTest::header() {
    const QString header = QString::fromStdString(discovery::result_header());
    const QStringList lines = header.split('\n');
    QCOMPARE(lines.size(), 3);  // two lines, each ending in a line break
    QCOMPARE(lines[0], "IP Address" + QString(9, ' ') + "| MAC Address" + QString(10, ' ') + "| Device Info");
    QCOMPARE(lines[0].size(), 55);
    // indexOf counts from 0, hence the + 1. Column 20 is also where a row has its first bar: 18
    // characters, a space, then the bar. The second follows at 18 + 3 + 20 + 1 + 1 = 43.
    QCOMPARE(lines[0].indexOf('|') + 1, 20);
    QCOMPARE(lines[0].lastIndexOf('|') + 1, 43);
    QCOMPARE(lines[1], QString(75, '-'));
    QVERIFY(lines[2].isEmpty());
}

void ResultLinesTest::line_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expected");

    QTest::newRow("typical") << "192.168.1.5"
                             << "Unknown"
                             << "Network Device"
                             << "192.168.1.5" + QString(7, ' ') + " | Unknown" + QString(13, ' ') + " | Network Device";
    QTest::newRow("exact widths") << QString(18, 'a') << QString(20, 'b') << "x"
                                  << QString(18, 'a') + " | " + QString(20, 'b') + " | x";
    // The address has 20 characters, two over its width, so it gets no padding and the bars of
    // this row move two places right.
    QTest::newRow("long address is never cut") << "192.168.1.1254.extra"
                                               << "Unknown"
                                               << "PC"
                                               << "192.168.1.1254.extra | Unknown" + QString(13, ' ') + " | PC";
    QTest::newRow("long MAC is never cut") << "1.2.3.4"
                                           << "00-11-22-33-44-55-66-77"
                                           << "d"
                                           << "1.2.3.4" + QString(11, ' ') + " | 00-11-22-33-44-55-66-77 | d";
    // Each Hebrew letter takes two bytes in UTF-8. Counting bytes would make the first word 8 long
    // and add only 10 spaces instead of 14.
    QTest::newRow("Hebrew counts one per letter") << "שלום"
                                                  << "מק"
                                                  << "ה"
                                                  << "שלום" + QString(14, ' ') + " | מק" + QString(18, ' ') + " | ה";
    // The first emoji is four bytes in UTF-8 and two units in a QString, yet it counts as one and
    // gets 17 spaces. The last column is not padded, so the variation selector there has no effect
    // on the layout.
    QTest::newRow("emoji outside the BMP count one")
        << "\U0001F4BB"
        << "-"
        << "\U0001F5A8\uFE0F Printer"
        << "\U0001F4BB" + QString(17, ' ') + " | -" + QString(19, ' ') + " | \U0001F5A8\uFE0F Printer";
    // Empty values still give both bars, and the space after the last one stays.
    QTest::newRow("empty values") << ""
                                  << ""
                                  << "" << QString(18, ' ') + " | " + QString(20, ' ') + " | ";
}

void ResultLinesTest::line() {
    QFETCH(QString, address);
    QFETCH(QString, mac);
    QFETCH(QString, device);
    QFETCH(QString, expected);
    const std::string line = format_result_line(address.toStdString(), mac.toStdString(), device.toStdString());
    QCOMPARE(QString::fromStdString(line), expected);
}

void ResultLinesTest::fields_of_a_line_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("address");  // empty: not a result line
    QTest::addColumn<QByteArray>("mac");
    const auto add = [](const char* name, const std::string& l, const char* address, const char* mac) {
        QTest::newRow(name) << QByteArray::fromStdString(l) << QByteArray(address) << QByteArray(mac);
    };
    const auto line = [](const std::string& address, const std::string& mac) {
        return format_result_line(address, mac, "Network Device");
    };
    constexpr auto kCiscoMac = "00-00-0C-12-34-56";
    add("as the sweep writes it", line("198.51.100.23", kCiscoMac), "198.51.100.23", kCiscoMac);
    add("Unknown MAC", line("198.51.100.23", "Unknown"), "198.51.100.23", "Unknown");
    add("longest address", line("255.255.255.255", "Unknown"), "255.255.255.255", "Unknown");
    add("MAC longer than its column", line("198.51.100.23", "AA-BB-CC-DD-EE-FF-00-11"), "198.51.100.23",
        "AA-BB-CC-DD-EE-FF-00-11");
    add("Hebrew device text", format_result_line("198.51.100.23", "Unknown", "מדפסת"), "198.51.100.23", "Unknown");
    add("header", discovery::result_header().substr(0, discovery::result_header().find('\n')), "", "");
    add("rule", std::string(75, '-'), "", "");
    add("typed text", "hello", "", "");
    add("not an IPv4 address", line("192.0.2.1000", "Unknown"), "", "");
    add("glued prefix", line("192.0.211", "Unknown"), "", "");
    add("octet over 255", line("192.0.2.256", "Unknown"), "", "");
    add("address edited shorter", "192.0.2.7 | Unknown              | Network Device", "", "");
    add("blank before the address", " 192.0.2.7         | Unknown              | Network Device", "", "");
    add("separator deleted", "192.0.2.7          | Unknown              Network Device", "", "");
    add("device deleted", "192.0.2.7          | Unknown              | ", "", "");
    add("device of white space only", "192.0.2.7          | Unknown              | \u00A0\t", "", "");
    add("blank in the MAC", "192.0.2.7          | Un known             | Network Device", "", "");
    add("tab after the MAC", "192.0.2.7          | Unknown\t             | Network Device", "", "");
}

void ResultLinesTest::fields_of_a_line() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, mac);
    const std::string text = line.toStdString();
    const std::optional<discovery::ResultLineFields> fields = discovery::parse_result_line(text);
    QCOMPARE(fields.has_value(), !address.isEmpty());
    if (!fields) return;
    QCOMPARE(QByteArray::fromStdString(std::string(fields->address)), address);
    QCOMPARE(QByteArray::fromStdString(std::string(fields->mac)), mac);
    QCOMPARE(QByteArray::fromStdString(text.substr(fields->mac_start, mac.size())), mac);
}

// The export reads any line around its first two separators, however it was edited.
void ResultLinesTest::parts_of_a_line_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("parts");  // empty: fewer than two separators
    QTest::newRow("as the sweep writes it")
        << QString::fromStdString(format_result_line("192.0.2.7", "Unknown", "PC"))
        << QStringList{"192.0.2.7" + QString(9, ' '), "Unknown" + QString(13, ' '), "PC"};
    QTest::newRow("device text holding the separator") << "a | b | c | d" << QStringList{"a", "b", "c | d"};
    QTest::newRow("empty parts") << " |  | " << QStringList{"", "", ""};
    QTest::newRow("one separator") << "a | b" << QStringList{};
    QTest::newRow("separator without blanks") << "a|b|c" << QStringList{};
}

void ResultLinesTest::parts_of_a_line() {
    QFETCH(QString, line);
    QFETCH(QStringList, parts);
    const std::string text = line.toStdString();
    const std::optional<discovery::ResultLineParts> split = discovery::split_result_line(text);
    QCOMPARE(split.has_value(), !parts.isEmpty());
    if (!split) return;
    const auto q = [](std::string_view part) {
        return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
    };
    QCOMPARE((QStringList{q(split->address), q(split->mac), q(split->device)}), parts);
}

QTEST_GUILESS_MAIN(ResultLinesTest)
#include "tst_result_lines.moc"
