// The UDP socket of the LAN name queries, on loopback: what is sent arrives whole with its
// sender, a datagram larger than any reply may be is dropped unread, and nothing waits
// when nothing came.
#include <QtTest>

#include <string>
#include <vector>

#include "platform/udp_socket.h"

namespace {

std::vector<std::uint8_t> bytes(std::size_t count, std::uint8_t fill) { return std::vector<std::uint8_t>(count, fill); }

}  // namespace

class UdpSocketTest : public QObject {
    Q_OBJECT
private slots:
    void datagrams_on_loopback();
};

void UdpSocketTest::datagrams_on_loopback() {
    const auto sender = platform::UdpSocket::open();
    const auto receiver = platform::UdpSocket::open();
    QVERIFY(sender && receiver);
    QVERIFY(sender->local_port() != 0 && receiver->local_port() != 0);
    QVERIFY(sender->local_port() != receiver->local_port());
    const std::optional<platform::Ipv4Address> loopback = platform::resolve_ipv4("127.0.0.1");
    QVERIFY(loopback);

    QVERIFY(!receiver->wait_readable(std::chrono::milliseconds(50)));
    QCOMPARE(receiver->receive().has_value(), false);

    QVERIFY(sender->send_to(*loopback, receiver->local_port(), bytes(3, 'a')));
    QVERIFY(receiver->wait_readable(std::chrono::seconds(5)));
    std::optional<platform::Datagram> got = receiver->receive();
    QVERIFY(got);
    QCOMPARE(got->bytes, bytes(3, 'a'));
    QCOMPARE(got->source.network_order, loopback->network_order);
    QCOMPARE(got->source_port, sender->local_port());
    QCOMPARE(receiver->receive().has_value(), false);

    // The largest there may be, then one more byte than that, then a small one: the
    // oversized one goes unread, never cut to size.
    QVERIFY(sender->send_to(*loopback, receiver->local_port(), bytes(platform::UdpSocket::kMaxBytes, 'b')));
    QVERIFY(sender->send_to(*loopback, receiver->local_port(), bytes(platform::UdpSocket::kMaxBytes + 1, 'c')));
    QVERIFY(sender->send_to(*loopback, receiver->local_port(), bytes(2, 'd')));
    QVERIFY(receiver->wait_readable(std::chrono::seconds(5)));
    got = receiver->receive();
    QVERIFY(got);
    QCOMPARE(got->bytes.size(), platform::UdpSocket::kMaxBytes);
    QTRY_VERIFY(receiver->wait_readable(std::chrono::milliseconds(10)));
    got = receiver->receive();
    QVERIFY(got);
    QCOMPARE(got->bytes, bytes(2, 'd'));
}

QTEST_APPLESS_MAIN(UdpSocketTest)
#include "tst_udp_socket.moc"
