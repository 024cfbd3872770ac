// The result list as a table: its rows, the tab-separated copy, the CSV file and the file
// name proposed for it.
#include <QtTest>

#include <map>

#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/results_export.h"

namespace {

using Table = std::vector<QStringList>;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }
// Test lines are built with discovery's own formatter, so these cases check that results_table
// takes apart exactly what format_result_line puts together. A literal line here would go stale
// when that layout changes.
std::string line(const std::string& address, const std::string& mac, const std::string& device = "Network Device") {
    return discovery::format_result_line(address, mac, device);
}
// Serves both as the first row expected from results_table and as input to the two text formats.
const QStringList kHeader{"IP", "MAC", "Vendor", "Name", "Device"};

}  // namespace

// QTest carries column values through Qt's meta-type system, hence the declaration for a vector
// type. The macro specialises a Qt template, so it has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Table)

class ResultsExportTest : public QObject {
    Q_OBJECT
private slots:
    void table_rows_data();
    void table_rows();
    void no_name_source();
    void tab_separated_data();
    void tab_separated();
    void csv_data();
    void csv();
    void proposed_name_data();
    void proposed_name();
};

void ResultsExportTest::table_rows_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");  // what is known for the address
    QTest::addColumn<QStringList>("row");
    // The typed parameters turn plain literals into QString and QStringList. QTest insists that a
    // streamed value has exactly its column's type, so a bare "" would not do for the name.
    const auto add = [](const char* title, const std::string& l, const QString& name, const QStringList& row) {
        QTest::newRow(title) << QString::fromStdString(l) << name << row;
    };
    // The vendor follows from the first three bytes, 00-00-0C. Its name holds a comma, which must
    // not split the cell.
    add("known vendor and a name", line("192.0.2.7", "00-00-0C-12-34-56", "Web Server (HTTP)"), "nas.lan",
        {"192.0.2.7", "00-00-0C-12-34-56", "Cisco Systems, Inc", "nas.lan", "Web Server (HTTP)"});
    // The vendor lookup accepts either separator and either case, while the MAC cell keeps the
    // spelling of the line.
    add("colons, lower case", line("192.0.2.7", "00:00:0c:12:34:56"), "",
        {"192.0.2.7", "00:00:0c:12:34:56", "Cisco Systems, Inc", "", "Network Device"});
    // 02 is 0000 0010 in binary: the bit for locally administered addresses is set, so the first
    // three bytes name no manufacturer.
    add("private MAC: no vendor", line("192.0.2.7", "02-11-22-33-44-55"), "",
        {"192.0.2.7", "02-11-22-33-44-55", "", "", "Network Device"});
    // FC is 1111 1100, with the local bit clear, so here the vendor is empty because the lookup
    // finds nothing, not because the address is private.
    add("unassigned OUI: no vendor", line("192.0.2.7", "FC-FF-FF-01-02-03"), "",
        {"192.0.2.7", "FC-FF-FF-01-02-03", "", "", "Network Device"});
    add("Unknown MAC", line("192.0.2.7", "Unknown"), "router.lan",
        {"192.0.2.7", "Unknown", "", "router.lan", "Network Device"});
    add("device text with emoji", line("192.0.2.7", "Unknown", "\U0001F5A5 Windows PC (RDP)"), "",
        {"192.0.2.7", "Unknown", "", "", text("\U0001F5A5 Windows PC (RDP)")});
    // Only the separators before the device text divide cells; whatever follows the MAC stays
    // together as the last cell.
    add("device text holding the separator", line("192.0.2.7", "Unknown", "a | b"), "",
        {"192.0.2.7", "Unknown", "", "", "a | b"});
    // A 15-character address and a MAC of eight groups, 23 characters instead of 17, must both
    // come back uncut.
    add("long address and MAC", line("255.255.255.255", "AA-BB-CC-DD-EE-FF-00-11"), "",
        {"255.255.255.255", "AA-BB-CC-DD-EE-FF-00-11", "", "", "Network Device"});
}

void ResultsExportTest::table_rows() {
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(QStringList, row);
    QStringList asked;
    const KnownName known = [&](const QString& address) {
        asked << address;
        return name;
    };
    // The same line goes in twice: duplicates stay as two rows, and the name is asked for once per
    // row, in order. The extra parentheses below keep the commas inside the braces from splitting
    // the macro's arguments.
    const Table table = results_table({line.toStdString(), line.toStdString()}, known);
    QCOMPARE(table, (Table{kHeader, row, row}));
    QCOMPARE(asked, (QStringList{row[0], row[0]}));  // asked by the address alone
}

void ResultsExportTest::no_name_source() {
    // An empty list still gives the header row, and {} in place of a lookup leaves the name cells
    // empty.
    QCOMPARE(results_table({}, {}), Table{kHeader});
    QCOMPARE(results_table({line("192.0.2.7", "Unknown")}, {}),
             (Table{kHeader, {"192.0.2.7", "Unknown", "", "", "Network Device"}}));
}

void ResultsExportTest::tab_separated_data() {
    QTest::addColumn<Table>("table");
    QTest::addColumn<QString>("copied");
    QTest::newRow("header only") << Table{kHeader} << "IP\tMAC\tVendor\tName\tDevice\n";
    // Two empty cells between "Unknown" and the device make three tabs in a row; dropping one
    // would shift the device into another column.
    QTest::newRow("empty cells keep their tabs")
        << Table{kHeader, {"192.0.2.7", "Unknown", "", "", "Network Device"}}
        << "IP\tMAC\tVendor\tName\tDevice\n192.0.2.7\tUnknown\t\t\tNetwork Device\n";
    // A name that would start a new cell or row reads as one cell.
    QTest::newRow("tab and line breaks in a cell")
        << Table{{"a\tb", "c\nd", "e\r\nf", text("g\u2028h"), text("i\u2029j")}} << "a b\tc d\te  f\tg h\ti j\n";
    // A spreadsheet would evaluate a pasted cell that starts with =, +, - or @, so an apostrophe
    // goes in front. An equals sign further in, as in a=b, changes nothing.
    QTest::newRow("formulas defused") << Table{{"=1+1", "+1", "-1", "@SUM(A1)", "a=b"}}
                                      << "'=1+1\t'+1\t'-1\t'@SUM(A1)\ta=b\n";
    QTest::newRow("Hebrew as it is") << Table{{text("מדפסת"), "x"}} << text("מדפסת\tx\n");
}

void ResultsExportTest::tab_separated() {
    QFETCH(Table, table);
    QFETCH(QString, copied);
    QCOMPARE(table_as_tab_separated(table), copied);
}

void ResultsExportTest::csv_data() {
    QTest::addColumn<Table>("table");
    QTest::addColumn<QByteArray>("file");  // after the byte-order mark
    QTest::newRow("header only") << Table{kHeader} << QByteArray("IP,MAC,Vendor,Name,Device\r\n");
    QTest::newRow("plain cells, empty ones")
        << Table{kHeader, {"192.0.2.7", "Unknown", "", "", "Network Device"}}
        << QByteArray("IP,MAC,Vendor,Name,Device\r\n192.0.2.7,Unknown,,,Network Device\r\n");
    // Unlike the copied text, the file keeps line breaks inside a cell, within quotes. Inner
    // quotes are doubled, and a cell with nothing special stays bare. Rows end in CR LF.
    QTest::newRow("comma, quote, line breaks quoted")
        << Table{{"Cisco Systems, Inc", "say \"hi\"", "a\nb", "a\r\nb", "plain"}}
        << QByteArray("\"Cisco Systems, Inc\",\"say \"\"hi\"\"\",\"a\nb\",\"a\r\nb\",plain\r\n");
    // The apostrophe is added before quoting, so it ends up inside the quotes. Only the first
    // character counts: " =1" starts with a space and is left alone.
    QTest::newRow("formulas defused") << Table{{"=HYPERLINK(\"x\")", "+1", "-2", "@SUM(A1)", " =1"}}
                                      << QByteArray("\"'=HYPERLINK(\"\"x\"\")\",'+1,'-2,'@SUM(A1), =1\r\n");
    // Vendor names of the registry that begin so.
    QTest::newRow("vendor beginning with @, with a comma")
        << Table{{"@Track Communications, Inc."}} << QByteArray("\"'@Track Communications, Inc.\"\r\n");
    QTest::newRow("Hebrew in UTF-8") << Table{{text("נתב"), "x"}} << text("נתב,x\r\n").toUtf8();
    QTest::newRow("emoji in UTF-8") << Table{{text("\U0001F5A5 PC")}} << QByteArray("\xF0\x9F\x96\xA5 PC\r\n");
}

void ResultsExportTest::csv() {
    QFETCH(Table, table);
    QFETCH(QByteArray, file);
    // The byte-order mark comes once, ahead of the first row. Spreadsheet programs take it as the
    // sign of UTF-8; without it Hebrew may be read in a local code page.
    QCOMPARE(table_as_csv(table), QByteArray("\xEF\xBB\xBF") + file);
}

void ResultsExportTest::proposed_name_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("name");
    QTest::newRow("prefix as the identity task writes it") << "192.168.1."
                                                           << "corvane-192.168.1-2027-01-03.csv";
    QTest::newRow("no prefix") << ""
                               << "corvane-2027-01-03.csv";
    QTest::newRow("prefix without its dot") << "10.0.0"
                                            << "corvane-10.0.0-2027-01-03.csv";
    // The entry is the user's: nothing of it leaves the Documents folder or names a device.
    QTest::newRow("path separators") << "../../etc/x"
                                     << "corvane-.._.._etc_x-2027-01-03.csv";
    // Each replaced character gives its own underscore: the colon and the backslash after C make
    // two, the closing backslash one.
    QTest::newRow("Windows separators and drive") << "C:\\Windows\\"
                                                  << "corvane-C__Windows_-2027-01-03.csv";
    // Three Hebrew letters and the space give four underscores, then the 1 is kept, then tab and
    // line feed give two more.
    QTest::newRow("spaces, Hebrew, control characters") << text("רשת 1\t\n") << "corvane-____1__-2027-01-03.csv";
    // Once the trailing dots are removed nothing remains, so the prefix's dash goes too, as with
    // an empty entry.
    QTest::newRow("only dots") << "..."
                               << "corvane-2027-01-03.csv";
    // The cut applies to the prefix alone, at 40 characters, so the date and the extension
    // survive.
    QTest::newRow("long prefix cut") << QString(100, 'a') << "corvane-" + QString(40, 'a') + "-2027-01-03.csv";
}

void ResultsExportTest::proposed_name() {
    QFETCH(QString, prefix);
    QFETCH(QString, name);
    QCOMPARE(proposed_csv_name(prefix, QDate(2027, 1, 3)), name);
}

QTEST_GUILESS_MAIN(ResultsExportTest)
#include "tst_results_export.moc"
