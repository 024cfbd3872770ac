/*
 * Checks which router platform::default_gateway_ipv4 names for a given routing table. Outside
 * Windows the tests build a veth link and add routes in a private network namespace, ask for the
 * gateway and compare. They share no members, only that namespace's kernel tables, so each case
 * must clear what it added before the next one runs. The Windows build sets up no routes and
 * checks just the form of the answer and the refusal of bad targets.
 */
#include <QtTest>

#include "platform/routes.h"

#ifndef _WIN32
#include "support/own_netns.h"
#endif

namespace {

constexpr const char* kProbeTarget = "1.1.1.1";  // only handed to the routing table, never sent to

}  // namespace

class DefaultGatewayTest : public QObject {
    Q_OBJECT
private slots:
#ifndef _WIN32
    void initTestCase();
    void no_default_route();
    void routes_data();
    void routes();
#else
    void whatever_wine_gives();
#endif
};

#ifndef _WIN32

void DefaultGatewayTest::initTestCase() {
    if (!own_netns::isolated()) QSKIP(own_netns::kNotIsolated);
}

void DefaultGatewayTest::no_default_route() {
    // Loopback alone, and then a LAN without a way out.
    QCOMPARE(platform::default_gateway_ipv4(kProbeTarget), std::nullopt);
    // Brings only the connected route for its own /24, which does not cover the probe target.
    own_netns::VethPair lan("cvidgw0", "198.51.100.10/24");
    QVERIFY(lan.ok());
    QCOMPARE(platform::default_gateway_ipv4(kProbeTarget), std::nullopt);
}

void DefaultGatewayTest::routes_data() {
    // `ip route add` argument lists, each after the LAN 198.51.100.10/24 on cvidgw0.
    QTest::addColumn<QList<QStringList>>("routes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one default route") << QList<QStringList>{{"default", "via", "198.51.100.1"}} << "198.51.100.1";
    QTest::newRow("lowest metric wins, whatever the order")
        << QList<QStringList>{{"default", "via", "198.51.100.2", "metric", "300"},
                              {"default", "via", "198.51.100.1", "metric", "100"},
                              {"default", "via", "198.51.100.3", "metric", "200"}}
        << "198.51.100.1";
    // The route in table 100 has no metric, which counts as 0, so it would beat metric 500 if the
    // tables were mixed.
    QTest::newRow("other tables are not the main one")
        << QList<QStringList>{{"default", "via", "198.51.100.9", "table", "100"},
                              {"default", "via", "198.51.100.1", "metric", "500"}}
        << "198.51.100.1";
    QTest::newRow("default route only in another table")
        << QList<QStringList>{{"default", "via", "198.51.100.9", "table", "100"}} << "";
    QTest::newRow("routes to networks are no default")
        << QList<QStringList>{{"203.0.113.0/24", "via", "198.51.100.7"}, {"0.0.0.0/1", "via", "198.51.100.8"}} << "";
    // The on-link route wins with metric 10 and ends the search: the answer is none, not the
    // router at metric 20.
    QTest::newRow("on-link default route names no router")
        << QList<QStringList>{{"default", "dev", "cvidgw0", "metric", "10"},
                              {"default", "via", "198.51.100.1", "metric", "20"}}
        << "";
    QTest::newRow("unreachable default route is passed over")
        << QList<QStringList>{{"unreachable", "default", "metric", "10"},
                              {"default", "via", "198.51.100.1", "metric", "20"}}
        << "198.51.100.1";
}

void DefaultGatewayTest::routes() {
    QFETCH(QList<QStringList>, routes);
    QFETCH(QString, expected);
    // Made anew for each row; the main table's routes over it go when it does.
    own_netns::VethPair lan("cvidgw0", "198.51.100.10/24");
    QVERIFY(lan.ok());
    for (const QStringList& route : routes)
        QVERIFY2(own_netns::ip(QStringList{"route", "add"} + route), qPrintable(route.join(' ')));
    const std::optional<std::string> gateway = platform::default_gateway_ipv4(kProbeTarget);
    // The table writes "no gateway" as an empty string, so an empty optional is mapped to the
    // same.
    QCOMPARE(gateway ? QString::fromStdString(*gateway) : QString(), expected);
    // Another table's routes outlive the link's; they go with the row.
    own_netns::ip({"route", "flush", "table", "100"});
}

#else

// Wine answers from the Linux namespace it runs in (loopback only) or not at all; either way
// the answer is an address or none, and a bad target is none.
void DefaultGatewayTest::whatever_wine_gives() {
    const std::optional<std::string> gateway = platform::default_gateway_ipv4(kProbeTarget);
    qInfo("default gateway: %s", gateway ? gateway->c_str() : "none");
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (gateway) QVERIFY2(dotted.match(QString::fromStdString(*gateway)).hasMatch(), gateway->c_str());
    QCOMPARE(platform::default_gateway_ipv4("not an address"), std::nullopt);
    // The explicit length keeps the embedded NUL: 7 characters, the NUL and the x make 9. Code
    // that stopped at the NUL would see a valid 1.1.1.1.
    QCOMPARE(platform::default_gateway_ipv4(std::string("1.1.1.1\0x", 9)), std::nullopt);
}

#endif

QTEST_GUILESS_MAIN(DefaultGatewayTest)
#include "tst_default_gateway.moc"
