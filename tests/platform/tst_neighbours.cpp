// The PC's neighbour table and its own interfaces' MACs, as the sweep reads them: on Linux
// from entries a test puts into its own namespace's table; under Wine, what the IP Helper
// API gives.
#include <QtTest>

#include <algorithm>

#include "platform/neighbours.h"

#ifndef _WIN32
#include "support/own_netns.h"
#endif

using platform::NeighbourState;

#ifndef _WIN32
namespace {

const platform::Neighbour* find(const std::vector<platform::Neighbour>& table, const std::string& address) {
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const platform::Neighbour& neighbour) { return neighbour.address == address; });
    return entry == table.end() ? nullptr : &*entry;
}

}  // namespace
#endif

Q_DECLARE_METATYPE(platform::NeighbourState)

class NeighboursTest : public QObject {
    Q_OBJECT
private slots:
    void mac_text();
#ifndef _WIN32
    void initTestCase();
    void states_data();
    void states();
    void own_interface_macs();
#else
    void whatever_wine_gives();
#endif
};

void NeighboursTest::mac_text() {
    const unsigned char mac[] = {0x02, 0xab, 0x0c, 0x00, 0xff, 0x10};
    QCOMPARE(QString::fromStdString(platform::mac_text(mac, sizeof mac)), "02:AB:0C:00:FF:10");
    const unsigned char zeros[6] = {};
    QVERIFY(platform::mac_text(zeros, sizeof zeros).empty());  // loopback's
    QVERIFY(platform::mac_text(mac, 0).empty());
}

#ifndef _WIN32

void NeighboursTest::initTestCase() {
    if (!own_netns::isolated()) QSKIP(own_netns::kNotIsolated);
}

void NeighboursTest::states_data() {
    // `ip neigh add` arguments after the address, and what the table then says.
    QTest::addColumn<QStringList>("entry");
    QTest::addColumn<NeighbourState>("state");
    QTest::addColumn<QString>("mac");
    QTest::newRow("reachable") << QStringList{"lladdr", "02:aa:bb:cc:dd:01", "nud", "reachable"}
                               << NeighbourState::reachable << "02:AA:BB:CC:DD:01";
    QTest::newRow("stale") << QStringList{"lladdr", "02:aa:bb:cc:dd:02", "nud", "stale"} << NeighbourState::stale
                           << "02:AA:BB:CC:DD:02";
    QTest::newRow("delay") << QStringList{"lladdr", "02:aa:bb:cc:dd:03", "nud", "delay"} << NeighbourState::delay
                           << "02:AA:BB:CC:DD:03";
    QTest::newRow("probe") << QStringList{"lladdr", "02:aa:bb:cc:dd:04", "nud", "probe"} << NeighbourState::probe
                           << "02:AA:BB:CC:DD:04";
    QTest::newRow("permanent") << QStringList{"lladdr", "02:aa:bb:cc:dd:05", "nud", "permanent"}
                               << NeighbourState::permanent << "02:AA:BB:CC:DD:05";
    QTest::newRow("incomplete, no MAC") << QStringList{"nud", "incomplete"} << NeighbourState::incomplete << "";
    QTest::newRow("failed, no MAC") << QStringList{"nud", "failed"} << NeighbourState::failed << "";
}

void NeighboursTest::states() {
    QFETCH(QStringList, entry);
    QFETCH(NeighbourState, state);
    QFETCH(QString, mac);
    own_netns::VethPair lan("cvidnb0", "198.51.100.10/24");
    QVERIFY(lan.ok());
    QVERIFY(own_netns::ip(QStringList{"neigh", "add", "198.51.100.20", "dev", "cvidnb0"} + entry));
    const std::optional<std::vector<platform::Neighbour>> table = platform::ipv4_neighbours();
    QVERIFY(table.has_value());
    const platform::Neighbour* found = find(*table, "198.51.100.20");
    QVERIFY(found != nullptr);
    // The kernel runs a DELAY entry's timer at once, and an entry it never saw confirmed goes
    // on to PROBE: on a loaded machine that can come before the read.
    if (state == NeighbourState::delay && found->state == NeighbourState::probe) state = NeighbourState::probe;
    QCOMPARE(found->state, state);
    QCOMPARE(QString::fromStdString(found->mac), mac);
}

void NeighboursTest::own_interface_macs() {
    own_netns::VethPair lan("cvidnb0", "198.51.100.10/24");
    QVERIFY(lan.ok());
    QVERIFY(own_netns::ip({"link", "set", "cvidnb0", "address", "02:00:c6:33:64:0a"}));
    QVERIFY(own_netns::ip({"addr", "add", "203.0.113.10/24", "dev", "cvidnb0"}));
    const std::vector<platform::LocalAddress> own = platform::local_ipv4_macs();
    const auto mac_of = [&](const std::string& address) {
        const auto entry = std::find_if(own.begin(), own.end(),
                                        [&](const platform::LocalAddress& local) { return local.address == address; });
        return entry == own.end() ? QString() : QString::fromStdString(entry->mac);
    };
    QCOMPARE(mac_of("198.51.100.10"), "02:00:C6:33:64:0A");
    QCOMPARE(mac_of("203.0.113.10"), "02:00:C6:33:64:0A");  // a second address of the same link
    QCOMPARE(mac_of("127.0.0.1"), QString());               // loopback has no hardware address
}

#else

// Wine answers from the Linux namespace it runs in: a table (perhaps empty) and, for the
// PC's own addresses, none on loopback.
void NeighboursTest::whatever_wine_gives() {
    const std::optional<std::vector<platform::Neighbour>> table = platform::ipv4_neighbours();
    QVERIFY(table.has_value());
    qInfo("neighbour entries: %zu", table->size());
    for (const platform::LocalAddress& local : platform::local_ipv4_macs()) {
        qInfo("own address %s at %s", local.address.c_str(), local.mac.c_str());
        QVERIFY(local.address != "127.0.0.1");
        QVERIFY(!local.mac.empty());
    }
}

#endif

QTEST_GUILESS_MAIN(NeighboursTest)
#include "tst_neighbours.moc"
