#include <QtTest>

#include "discovery/host_probes.h"
#include "support/fake_net.h"
#include "support/orphans.h"

using discovery::parse_arp_output;

class MacLookupTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void through_the_arp_utility_data();
    void through_the_arp_utility();
    void missing_utility();
    void option_like_address_never_reaches_arp();
    void arp_whose_child_holds_its_output();
    void arp_that_prints_without_end();
};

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
                                                        << "INTERFACE:";
    QTest::newRow("interface line yields its label") << windows << "10.0.0.15"
                                                     << "INTERFACE:";
    const QByteArray table =
        "  10.0.0.15   00-aa-bb-cc-dd-01   dynamic\r\n  10.0.0.1    00-1a-2b-3c-4d-5e   dynamic\r\n";
    QTest::newRow("earlier longer address wins") << table << "10.0.0.1"
                                                 << "00-AA-BB-CC-DD-01";
    QTest::newRow("own line") << table << "10.0.0.15"
                              << "00-AA-BB-CC-DD-01";
    QTest::newRow("lower-case MAC with dashes") << QByteArray("  10.0.0.1  00-1a-2b-3c-4d-5e  dynamic\n") << "10.0.0.1"
                                                << "00-1A-2B-3C-4D-5E";
    QTest::newRow("net-tools, colons") << QByteArray("? (198.51.100.7) at 02:aa:bb:cc:dd:07 [ether] on eth0\n")
                                       << "198.51.100.7"
                                       << "02:AA:BB:CC:DD:07";
    QTest::newRow("MAC last before CRLF") << QByteArray("10.0.0.9 dynamic 00-11-22-33-44-5f\r\n") << "10.0.0.9"
                                          << "00-11-22-33-44-5F";
    QTest::newRow("text after the last line feed") << QByteArray("x\n10.0.0.9 00-11-22-33-44-ab") << "10.0.0.9"
                                                   << "00-11-22-33-44-AB";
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
    QTest::newRow("address inside a longer one at the end") << QByteArray("110.0.0.1 aa-bb\n") << "10.0.0.1"
                                                            << "AA-BB";
    QTest::newRow("carriage return alone is no line end") << QByteArray("10.0.0.1 x\r00-11 y\n") << "10.0.0.1"
                                                          << "00-11";
    QTest::newRow("unassigned byte dropped, neighbours join") << QByteArray("10.0.0.1 00-1a\x8a") + "2b-3c\n"
                                                              << "10.0.0.1"
                                                              << "00-1A2B-3C";
    QTest::newRow("information separator splits") << QByteArray(
                                                         "10.0.0.1\x1c"
                                                         "ab-cd\x1f"
                                                         "x\n")
                                                  << "10.0.0.1"
                                                  << "AB-CD";
    QTest::newRow("no-break space splits") << QByteArray(
                                                  "10.0.0.1\xa0"
                                                  "ab-cd\n")
                                           << "10.0.0.1"
                                           << "AB-CD";
    QTest::newRow("Hebrew stays, Latin upper-cased")
        << QByteArray("10.0.0.1 \xf9\xec-ab\n") << "10.0.0.1" << QString::fromUtf8("של-AB");
    QTest::newRow("run of dashes qualifies") << QByteArray("10.0.0.1 ---- 00-11\n") << "10.0.0.1"
                                             << "----";
}

void MacLookupTest::parse() {
    QFETCH(QByteArray, output);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(parse_arp_output(output.toStdString(), address.toStdString())), expected);
}

void MacLookupTest::through_the_arp_utility_data() {
    QTest::addColumn<int>("exit_status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("success") << 0 << "02:AA:BB:CC:DD:07";
    QTest::newRow("failure status ignores the output") << 1 << "Unknown";
}

void MacLookupTest::through_the_arp_utility() {
    QFETCH(int, exit_status);
    QFETCH(QString, expected);
    FakeNet net;
    net.set_arp_output("? (198.51.100.7) at 02:aa:bb:cc:dd:07 [ether] on eth0\n");
    net.set_arp_exit(exit_status);
    const auto options = platform::make_hidden_launch_options();
    QCOMPARE(QString::fromStdString(discovery::get_mac_address("198.51.100.7", *options)), expected);
    const auto runs = net.runs("arp");
    QCOMPARE(runs.size(), std::size_t{1});
#ifdef _WIN32
    QCOMPARE(runs[0].args, (QStringList{"-a", "198.51.100.7"}));
#else
    QCOMPARE(runs[0].args, (QStringList{"-an", "198.51.100.7"}));
#endif
}

void MacLookupTest::missing_utility() {
    FakeNet net;
    net.hide_tools();
    const auto options = platform::make_hidden_launch_options();
    QCOMPARE(QString::fromStdString(discovery::get_mac_address("198.51.100.7", *options)), "Unknown");
}

void MacLookupTest::option_like_address_never_reaches_arp() {
    FakeNet net;
    net.set_arp_output("-an 00-11-22-33-44-55\n");
    const auto options = platform::make_hidden_launch_options();
    QCOMPARE(QString::fromStdString(discovery::get_mac_address("-an", *options)), "Unknown");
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
    const auto options =
        platform::make_hidden_launch_options(std::chrono::milliseconds(std::max(300, 4 * FakeNet::start_ms())));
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
    const auto options = platform::make_hidden_launch_options();
    QCOMPARE(QString::fromStdString(discovery::get_mac_address("198.51.100.7", *options)), "02:AA:BB:CC:DD:07");
    QCOMPARE(net.runs("arp").size(), std::size_t{1});  // it wrote all of it and exited
}

QTEST_GUILESS_MAIN(MacLookupTest)
#include "tst_mac_lookup.moc"
