/*
 * Checks the text table of scan results: the header from result_header and the rows from
 * format_result_line. The address is padded to 18 characters and the MAC to 20, with " | " between
 * columns, and values that are too long push the rest to the right instead of being cut. Header
 * and rows are built separately, so a width changed in one has to be changed in the other or the
 * bars no longer line up.
 */
#include <QtTest>

#include "discovery/result_list.h"
#include "platform/text.h"

using discovery::format_result_line;

class ResultLinesTest : public QObject {
    Q_OBJECT
private slots:
    void header();
    void line_data();
    void line();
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

QTEST_GUILESS_MAIN(ResultLinesTest)
#include "tst_result_lines.moc"
