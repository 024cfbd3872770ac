// What a sweep reads before it lists a host: the range entry's text, the addresses it may
// hand to ping, and (Windows) what ping printed.
#include <QtTest>

#include "discovery/host_probes.h"
#include "discovery/sweep.h"

class SweepInputTest : public QObject {
    Q_OBJECT
private slots:
    void range_entry_data();
    void range_entry();
    void plain_ipv4_data();
    void plain_ipv4();
    void ping_reply_data();
    void ping_reply();
};

void SweepInputTest::range_entry_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefix");  // empty: the text is no /24 prefix
    QTest::newRow("three octets and a dot") << "192.168.77."
                                            << "192.168.77.";
    QTest::newRow("three octets") << "192.168.77"
                                  << "192.168.77.";
    QTest::newRow("network address") << "192.168.77.0"
                                     << "192.168.77.";
    QTest::newRow("network and length") << "192.168.77.0/24"
                                        << "192.168.77.";
    QTest::newRow("spaces around") << "  10.0.0.0/24 "
                                   << "10.0.0.";
    QTest::newRow("lowest and highest octets") << "0.255.0"
                                               << "0.255.0.";
    QTest::newRow("leading zero") << "192.168.077."
                                  << "";
    QTest::newRow("octet above 255") << "192.168.256."
                                     << "";
    QTest::newRow("two octets") << "192.168."
                                << "";
    QTest::newRow("a host address") << "192.168.77.5"
                                    << "";
    QTest::newRow("another length") << "192.168.77.0/16"
                                    << "";
    QTest::newRow("length without the network address") << "192.168.77/24"
                                                        << "";
    QTest::newRow("space inside") << "192.168. 77."
                                  << "";
    QTest::newRow("tab around") << "\t192.168.77."
                                << "";
    QTest::newRow("sign") << "+192.168.77."
                          << "";
    QTest::newRow("option-like") << "-192.168.77."
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("Hebrew") << QString::fromUtf8("רשת.") << "";
}

void SweepInputTest::range_entry() {
    QFETCH(QString, text);
    QFETCH(QString, prefix);
    const std::optional<std::string> found = discovery::slash_24_prefix(text.toStdString());
    QCOMPARE(found ? QString::fromStdString(*found) : QString(), prefix);
}

void SweepInputTest::plain_ipv4_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("plain");
    QTest::newRow("address") << "192.168.77.254" << true;
    QTest::newRow("zeros and 255") << "0.0.0.255" << true;
    QTest::newRow("octal-looking 036") << "192.168.77.036" << false;
    QTest::newRow("08, which ping sends to DNS") << "192.168.77.08" << false;
    QTest::newRow("glued host number") << "192.168.771" << false;
    QTest::newRow("five numbers") << "192.168.77.0.1" << false;
    QTest::newRow("above 255") << "192.168.77.256" << false;
    QTest::newRow("four digits") << "192.168.77.1000" << false;
    QTest::newRow("trailing dot") << "192.168.77.1." << false;
    QTest::newRow("empty part") << "192..77.1" << false;
    QTest::newRow("space") << "192.168.77.1 " << false;
    QTest::newRow("sign") << "+1.2.3.4" << false;
    QTest::newRow("option") << "-t" << false;
    QTest::newRow("bare number") << "7" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١.٢.٣.٤") << false;
}

void SweepInputTest::plain_ipv4() {
    QFETCH(QString, address);
    QFETCH(bool, plain);
    QCOMPARE(discovery::is_plain_ipv4(address.toStdString()), plain);
}

void SweepInputTest::ping_reply_data() {
    // Raw bytes as Windows' ping prints them, in the console's code page, for the target
    // 192.168.1.7; the PC is 192.168.1.2.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("reply");
    const QByteArray summary =
        "\r\nPing statistics for 192.168.1.7:\r\n    Packets: Sent = 1, Received = 1, Lost = 0 "
        "(0% loss),\r\n";
    QTest::newRow("English reply")
        << QByteArray(
               "\r\nPinging 192.168.1.7 with 32 bytes of data:\r\nReply from 192.168.1.7: bytes=32 time<1ms "
               "TTL=128\r\n") +
               summary
        << true;
    QTest::newRow("Hebrew reply (code page 862)")
        << QByteArray(
               "\r\n\x99\x85\x8c\x87 \x80\x85\x9a Ping \x8c- 192.168.1.7 \x92\x8d 32 \x81\x9a\x89\x8d \x99\x8c "
               "\x90\x9a\x85\x90\x89\x8d:\r\n\x9a\x99\x85\x81\x84 \x8e\x80\x9a 192.168.1.7: \x81\x9a\x89\x8d=32 "
               "\x86\x8e\x8f<1ms TTL=128\r\n")
        << true;
    QTest::newRow("German reply")
        << QByteArray(
               "\r\nPing wird ausgef\x81hrt f\x81r 192.168.1.7 mit 32 Bytes Daten:\r\nAntwort von 192.168.1.7: "
               "Bytes=32 Zeit<1ms TTL=128\r\n")
        << true;
    QTest::newRow("Japanese reply (code page 932)")
        << QByteArray(
               "\r\n192.168.1.7 \x82\xc9 ping \x82\xf0\x91\x97\x90M\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7 32 "
               "\x83o\x83"
               "C\x83g\x82\xcc\x83"
               "f\x81[\x83^:\r\n192.168.1.7 \x82\xa9\x82\xe7\x82\xcc\x89\x9e\x93\x9a: \x83o\x83"
               "C\x83g\x90\x94 =32 \x8e\x9e\x8a\xd4 <1ms TTL=128\r\n")
        << true;
    QTest::newRow("reply as the last line, without a line end")
        << QByteArray("Reply from 192.168.1.7: bytes=32 time=3ms TTL=64") << true;
    // Exit status 0, and no reply.
    QTest::newRow("unreachable, from the PC's own address")
        << QByteArray(
               "\r\nPinging 192.168.1.7 with 32 bytes of data:\r\nReply from 192.168.1.2: Destination host "
               "unreachable.\r\n\r\nPing statistics for 192.168.1.7:\r\n    Packets: Sent = 1, Received = 1, "
               "Lost = 0 (0% loss),\r\n")
        << false;
    QTest::newRow("timed out (Wine)")
        << QByteArray("\r\nPinging 192.168.1.7 [192.168.1.7] with 32 bytes of data:\r\nRequest timed out.\r\n") +
               summary
        << false;
    QTest::newRow("TTL expired in transit")
        << QByteArray(
               "\r\nPinging 192.168.1.7 with 32 bytes of data:\r\nReply from 192.168.1.1: TTL expired in "
               "transit.\r\n") +
               summary
        << false;
    QTest::newRow("general failure")
        << QByteArray("\r\nPinging 192.168.1.7 with 32 bytes of data:\r\nGeneral failure.\r\n") + summary << false;
    QTest::newRow("reply from another address")
        << QByteArray(
               "\r\nPinging 192.168.1.7 with 32 bytes of data:\r\nReply from 192.168.1.9: bytes=32 time<1ms "
               "TTL=64\r\n") +
               summary
        << false;
    QTest::newRow("reply from a longer address")
        << QByteArray(
               "Pinging 192.168.1.7 with 32 bytes of data:\r\nReply from 192.168.1.71: bytes=32 time<1ms "
               "TTL=64\r\n")
        << false;
    QTest::newRow("reply from an address that ends in the target")
        << QByteArray("Reply from 10.192.168.1.7: bytes=32 time<1ms TTL=64\r\n") << false;
    QTest::newRow("the address and TTL= on different lines")
        << QByteArray("Reply from 192.168.1.7: something\r\nbytes=32 time<1ms TTL=64\r\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void SweepInputTest::ping_reply() {
    QFETCH(QByteArray, output);
    QFETCH(bool, reply);
    QCOMPARE(discovery::ping_output_shows_reply(std::string_view(output.constData(), output.size()), "192.168.1.7"),
             reply);
}

QTEST_GUILESS_MAIN(SweepInputTest)
#include "tst_sweep_input.moc"
