#include <QtTest>

#include "discovery/host_probes.h"
#include "support/fake_net.h"
#include "support/orphans.h"
#include "support/launch_options.h"

using discovery::parse_arp_output;

namespace {

// Windows arp on a Hebrew system: "ממשק:", "כתובת אינטרנט", "כתובת פיזית", "סוג", "דינמי".
const QByteArray kHebrewArp =
    "\r\n\xee\xee\xf9\xf7: 192.168.5.20 --- 0xb\r\n"
    "  \xeb\xfa\xe5\xe1\xfa \xe0\xe9\xf0\xe8\xf8\xf0\xe8        \xeb\xfa\xe5\xe1\xfa \xf4\xe9\xe6\xe9\xfa"
    "           \xf1\xe5\xe2\r\n"
    "  192.168.5.1           00-11-22-33-44-55     \xe3\xe9\xf0\xee\xe9\r\n";

}  // namespace

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it runs before its namesake and fills the table that the namesake then
// goes through row by row, so the two names have to stay in step.
class MacLookupTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void through_the_arp_utility_data();
    void through_the_arp_utility();
    void missing_utility();
    void option_like_address_never_reaches_arp_data();
    void option_like_address_never_reaches_arp();
    void arp_whose_child_holds_its_output();
    void arp_that_prints_without_end();
};

// Each row is one whole arp output, the address asked for and the answer. The output column is a
// QByteArray because some rows hold bytes that are not valid UTF-8. Expected answers are in upper
// case but keep the separator that arp printed: 00-1a-2b-3c-4d-5e becomes 00-1A-2B-3C-4D-5E, and
// 02:aa:bb:cc:dd:07 keeps its colons.
void MacLookupTest::parse_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const QByteArray windows =
        "\r\nInterface: 10.0.0.15 --- 0x4\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  10.0.0.15             00-aa-bb-cc-dd-01     dynamic\r\n"
        "  10.0.0.1              00-1a-2b-3c-4d-5e     dynamic\r\n";
    QTest::newRow("interface line of a longer address") << windows << "10.0.0.1"
                                                        << "00-1A-2B-3C-4D-5E";
    // Here the interface line holds exactly the address asked for, but the words after it, "---"
    // and "0x4", are no MAC, so the answer has to come from the entry line further down.
    QTest::newRow("interface line yields no label") << windows << "10.0.0.15"
                                                    << "00-AA-BB-CC-DD-01";
    QTest::newRow("static entry with trailing spaces")
        << QByteArray("  10.0.0.255            ff-ff-ff-ff-ff-ff     static    \r\n") << "10.0.0.255"
        << "FF-FF-FF-FF-FF-FF";
    QTest::newRow("no entries") << QByteArray("No ARP Entries Found.\r\n") << "10.0.0.1"
                                << "Unknown";
    // A Hebrew Windows prints its labels in code page 1255.
    QTest::newRow("Hebrew entry line") << kHebrewArp << "192.168.5.1"
                                       << "00-11-22-33-44-55";
    QTest::newRow("Hebrew interface line yields no label") << kHebrewArp << "192.168.5.20"
                                                           << "Unknown";
    // Byte 0xFF has no character in code page 1255. It is dropped before addresses are compared,
    // so the broken text reads as 10.0.0.2.
    QTest::newRow("unassigned byte inside the address")
        << QByteArray("  10.0\xff.0.2   00-1a-2b-3c-4d-5e\r\n") << "10.0.0.2"
        << "00-1A-2B-3C-4D-5E";
    const QByteArray table =
        "  10.0.0.15   00-aa-bb-cc-dd-01   dynamic\r\n  10.0.0.1    00-1a-2b-3c-4d-5e   dynamic\r\n";
    QTest::newRow("earlier longer address is passed over") << table << "10.0.0.1"
                                                           << "00-1A-2B-3C-4D-5E";
    QTest::newRow("own line") << table << "10.0.0.15"
                              << "00-AA-BB-CC-DD-01";
    QTest::newRow("lower-case MAC with dashes") << QByteArray("  10.0.0.1  00-1a-2b-3c-4d-5e  dynamic\n") << "10.0.0.1"
                                                << "00-1A-2B-3C-4D-5E";
    QTest::newRow("net-tools, colons") << QByteArray("? (198.51.100.7) at 02:aa:bb:cc:dd:07 [ether] on eth0\n")
                                       << "198.51.100.7"
                                       << "02:AA:BB:CC:DD:07";
    // The carriage return must not stick to the last word: "5f" followed by it would no longer be
    // a group of two hex digits.
    QTest::newRow("MAC last before CRLF") << QByteArray("10.0.0.9 dynamic 00-11-22-33-44-5f\r\n") << "10.0.0.9"
                                          << "00-11-22-33-44-5F";
    // The last line counts even when no line feed closes it.
    QTest::newRow("text after the last line feed") << QByteArray("x\n10.0.0.9 00-11-22-33-44-ab") << "10.0.0.9"
                                                   << "00-11-22-33-44-AB";
    // The first line that holds the address does not settle the answer. Without a MAC in it the
    // search moves on to later lines.
    QTest::newRow("line without such a word is passed over")
        << QByteArray("10.0.0.9 incomplete\n10.0.0.9 00-11-22-33-44-55\n") << "10.0.0.9"
        << "00-11-22-33-44-55";
    QTest::newRow("no line holds the address") << windows << "10.0.0.2"
                                               << "Unknown";
    QTest::newRow("empty output") << QByteArray() << "10.0.0.1"
                                  << "Unknown";
    QTest::newRow("net-tools no match") << QByteArray("arp: in 3 entries no match found.\n") << "198.51.100.9"
                                        << "Unknown";
    QTest::newRow("dot is no pattern") << QByteArray("10x0x0x1 00-11-22-33-44-55\n") << "10.0.0.1"
                                       << "Unknown";
    QTest::newRow("address inside a longer one at the end") << QByteArray("110.0.0.1 aa-bb-cc-dd-ee-ff\n") << "10.0.0.1"
                                                            << "Unknown";
    // The lone carriage return separates words but not lines. If it ended the line, the MAC would
    // stand on a line without the address and the answer would be "Unknown"; if it did not split
    // words, the MAC would be glued to the "x".
    QTest::newRow("carriage return alone is no line end")
        << QByteArray("10.0.0.1 x\r00-11-22-33-44-55 y\n") << "10.0.0.1"
        << "00-11-22-33-44-55";
    QTest::newRow("unassigned byte dropped, neighbours join") << QByteArray("10.0.0.1 00-1a\x8a") + "-2b-3c-4d-5e\n"
                                                              << "10.0.0.1"
                                                              << "00-1A-2B-3C-4D-5E";
    // Bytes 0x1C and 0x1F separate words just as spaces do. The literal is cut after \x1c because
    // a hex escape swallows all hex digits that follow, so the "ab" of the MAC would become part
    // of the escape.
    QTest::newRow("information separator splits") << QByteArray(
                                                         "10.0.0.1\x1c"
                                                         "ab-cd-ef-01-23-45\x1f"
                                                         "x\n")
                                                  << "10.0.0.1"
                                                  << "AB-CD-EF-01-23-45";
    // In code page 1255 byte 0xA0 is the no-break space. The literal is cut after it for the same
    // reason as above: "ab" would be read into the escape.
    QTest::newRow("no-break space splits") << QByteArray(
                                                  "10.0.0.1\xa0"
                                                  "ab-cd-ef-01-23-45\n")
                                           << "10.0.0.1"
                                           << "AB-CD-EF-01-23-45";
    // The word after the address has a dash and hex letters, yet it is not six groups, so the
    // search goes on to the next word of the same line.
    QTest::newRow("Hebrew word with a dash passed over")
        << QByteArray("10.0.0.1 \xf9\xec-ab 0a-0b-0c-0d-0e-0f\n") << "10.0.0.1"
        << "0A-0B-0C-0D-0E-0F";
    QTest::newRow("run of dashes passed over") << QByteArray("10.0.0.1 ---- 00-11-22-33-44-55\n") << "10.0.0.1"
                                               << "00-11-22-33-44-55";

    // Windows' arp -a ADDR as printed, English and Hebrew (code page 1255: "ממשק:",
    // "כתובת אינטרנט", "כתובת פיזית", "סוג", "דינמי"), from a PC whose address begins with the
    // router's.
    const QByteArray english_windows =
        "\r\nInterface: 192.168.1.105 --- 0xb\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.1.1           a4-2b-b0-c1-d2-e3     dynamic   \r\n";
    const QByteArray hebrew_windows =
        "\r\n\xee\xee\xf9\xf7: 192.168.1.105 --- 0xb\r\n"
        "  \xeb\xfa\xe5\xe1\xfa \xe0\xe9\xf0\xe8\xf8\xf0\xe8        \xeb\xfa\xe5\xe1\xfa "
        "\xf4\xe9\xe6\xe9\xfa           \xf1\xe5\xe2\r\n"
        "  192.168.1.1           a4-2b-b0-c1-d2-e3     \xe3\xe9\xf0\xee\xe9   \r\n";
    QTest::newRow("Windows, English header of a PC at .105") << english_windows << "192.168.1.1"
                                                             << "A4-2B-B0-C1-D2-E3";
    QTest::newRow("Windows, Hebrew header of a PC at .105") << hebrew_windows << "192.168.1.1"
                                                            << "A4-2B-B0-C1-D2-E3";
    // The header and the entry both hold the address as a whole word; only the entry has a MAC to
    // give.
    const QByteArray own_header =
        "\r\nInterface: 192.168.1.1 --- 0x4\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.1.1           00-15-5d-01-02-03     static    \r\n";
    QTest::newRow("Windows, header of the address itself") << own_header << "192.168.1.1"
                                                           << "00-15-5D-01-02-03";
    const QByteArray two_interfaces =
        "\r\nInterface: 192.168.1.105 --- 0xb\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.1.10          00-aa-00-aa-00-aa     dynamic   \r\n"
        "\r\nInterface: 192.168.56.1 --- 0x12\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.56.255        ff-ff-ff-ff-ff-ff     static    \r\n";
    QTest::newRow("Windows, longer addresses only") << two_interfaces << "192.168.1.1"
                                                    << "Unknown";
    QTest::newRow("Windows, no entries") << QByteArray("No ARP Entries Found.\r\n") << "192.168.1.1"
                                         << "Unknown";
    // net-tools' arp -an ADDR.
    QTest::newRow("Linux, permanent entry")
        << QByteArray("? (192.168.1.1) at a4:2b:b0:c1:d2:e3 [ether] PERM on enp3s0\n") << "192.168.1.1"
        << "A4:2B:B0:C1:D2:E3";
    // The address is listed, but the system has no MAC for it yet, which counts the same as no
    // entry.
    QTest::newRow("Linux, incomplete entry")
        << QByteArray("? (192.168.1.1) at <incomplete> on enp3s0\n") << "192.168.1.1"
        << "Unknown";
    // A parenthesis may stand next to the address, as the matching net-tools rows show, but
    // another digit may not.
    QTest::newRow("Linux, longer address in parentheses")
        << QByteArray("? (192.168.1.10) at 00:aa:00:aa:00:aa [ether] on enp3s0\n") << "192.168.1.1"
        << "Unknown";
    QTest::newRow("Linux, address as a longer one's tail")
        << QByteArray("? (10.192.168.1.1) at 00:aa:00:aa:00:aa [ether] on enp3s0\n") << "192.168.1.1"
        << "Unknown";
    // What is no MAC address.
    QTest::newRow("five groups") << QByteArray("10.0.0.1 00-11-22-33-44\n") << "10.0.0.1"
                                 << "Unknown";
    // The whole word has to be a MAC. Taking the first six groups of a longer run would wrongly
    // give 00-11-22-33-44-55.
    QTest::newRow("seven groups") << QByteArray("10.0.0.1 00-11-22-33-44-55-66\n") << "10.0.0.1"
                                  << "Unknown";
    QTest::newRow("mixed separators") << QByteArray("10.0.0.1 00-11:22-33:44-55\n") << "10.0.0.1"
                                      << "Unknown";
    // This word is 17 characters long, exactly like a real MAC, because the missing digit in the
    // first group is made up by a third one in the last. Length alone proves nothing; each group
    // needs two digits.
    QTest::newRow("single digit group") << QByteArray("10.0.0.1 0-11-22-33-44-556\n") << "10.0.0.1"
                                        << "Unknown";
    QTest::newRow("non-hex digit") << QByteArray("10.0.0.1 00-11-22-33-44-5g\n") << "10.0.0.1"
                                   << "Unknown";
}

// The output reaches the parser byte for byte, so decoding is the parser's task and not done here
// by Qt. The address goes in as UTF-8.
void MacLookupTest::parse() {
    QFETCH(QByteArray, output);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(parse_arp_output(output.toStdString(), address.toStdString())), expected);
}

void MacLookupTest::through_the_arp_utility_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exit_status");
    QTest::addColumn<QString>("expected");
    const QByteArray net_tools = "? (198.51.100.7) at 02:aa:bb:cc:dd:07 [ether] on eth0\n";
    QTest::newRow("success") << "198.51.100.7" << net_tools << 0 << "02:AA:BB:CC:DD:07";
    // Same text as the row before, with only the exit status changed from 0 to 1. This shows that
    // the status is what decides, since the output alone would give a MAC.
    QTest::newRow("failure status ignores the output") << "198.51.100.7" << net_tools << 1 << "Unknown";
    QTest::newRow("code page 1255 output") << "192.168.5.1" << kHebrewArp << 0 << "00-11-22-33-44-55";
    // If the address were split at the space, arp would get three arguments and the comparison of
    // its arguments in the test below would fail.
    QTest::newRow("address with a space stays one argument")
        << "10.0.0.1 x" << QByteArray("  10.0.0.1 x  00-01-02-03-04-05\r\n") << 0 << "00-01-02-03-04-05";
    QTest::newRow("empty output") << "10.0.0.1" << QByteArray() << 0 << "Unknown";
}

void MacLookupTest::through_the_arp_utility() {
    QFETCH(QString, address);
    QFETCH(QByteArray, output);
    QFETCH(int, exit_status);
    QFETCH(QString, expected);
    FakeNet net;
    net.set_arp_output(output);
    net.set_arp_exit(exit_status);
    const auto options = make_hidden_launch_options();
    QCOMPARE(QString::fromStdString(discovery::get_mac_address(address.toStdString(), *options)), expected);
    const auto runs = net.runs("arp");
    QCOMPARE(runs.size(), std::size_t{1});
#ifdef _WIN32
    QCOMPARE(runs[0].args, (QStringList{"-a", address}));
#else
    QCOMPARE(runs[0].args, (QStringList{"-an", address}));
#endif
}

void MacLookupTest::missing_utility() {
    FakeNet net;
    net.hide_tools();
    const auto options = make_hidden_launch_options();
    QCOMPARE(QString::fromStdString(discovery::get_mac_address("198.51.100.7", *options)), "Unknown");
}

void MacLookupTest::option_like_address_never_reaches_arp_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("dash") << "-an";
    QTest::newRow("dash, Windows' option") << "-a";
#ifdef _WIN32
    // Only Windows tools take a slash as the start of an option, so the row exists only there.
    QTest::newRow("slash, Windows' other option mark") << "/a";
#endif
}

void MacLookupTest::option_like_address_never_reaches_arp() {
    QFETCH(QString, address);
    FakeNet net;
    net.set_arp_output(address.toUtf8() + " 00-11-22-33-44-55\n");
    const auto options = make_hidden_launch_options();
    QCOMPARE(QString::fromStdString(discovery::get_mac_address(address.toStdString(), *options)), "Unknown");
    QVERIFY(net.runs("arp").empty());
}

void MacLookupTest::arp_whose_child_holds_its_output() {
    // arp prints its entry and exits 0, but a process it started keeps the pipe open: the
    // output may not be whole, so the lookup gives up at the limit and ends that process.
    QVERIFY(adopt_orphans());
    FakeNet net;
    net.set_arp_output("? (198.51.100.7) at 02:aa:bb:cc:dd:07 [ether] on eth0\n");
    net.leave_arp_holder();
    // Long enough for arp and the process it starts to get going, however slowly the system
    // starts processes.
    const auto options = make_hidden_launch_options(std::chrono::milliseconds(std::max(300, 4 * FakeNet::start_ms())));
    QCOMPARE(QString::fromStdString(discovery::get_mac_address("198.51.100.7", *options)), "Unknown");
    QVERIFY(ended_by_sigkill(net.holder_pid()));
}

void MacLookupTest::arp_that_prints_without_end() {
    // 50 MB: only the start is kept, the rest is read and dropped so that arp can exit.
    QByteArray output = "? (198.51.100.7) at 02:aa:bb:cc:dd:07 [ether] on eth0\n";
    const QByteArray other = "? (203.0.113.9) at 02:00:00:00:00:09 [ether] on eth0\n";
    output.reserve(50 * 1000 * 1000 + other.size());
    while (output.size() < 50 * 1000 * 1000) output += other;
    FakeNet net;
    net.set_arp_output(output);
    output.clear();
    const auto options = make_hidden_launch_options();
    QCOMPARE(QString::fromStdString(discovery::get_mac_address("198.51.100.7", *options)), "02:AA:BB:CC:DD:07");
    QCOMPARE(net.runs("arp").size(), std::size_t{1});  // it wrote all of it and exited
}

QTEST_GUILESS_MAIN(MacLookupTest)
#include "tst_mac_lookup.moc"
