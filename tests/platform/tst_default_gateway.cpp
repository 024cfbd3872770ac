/*
 * Checks platform::default_gateway_ipv4 against real routing tables rather than mocks. Off
 * Windows, each data row starts from a fresh LAN, applies a list of `ip` commands, asks for the
 * gateway, and compares the answer both with what `ip route get` reports and with the row's own
 * expectation. Routing state is shared between rows, so it is cleared before anything is compared.
 * The Windows build cannot shape the routes, so it checks only the form of the answer and the
 * handling of bad targets.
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

// A skip here makes QtTest pass over every other slot, so no routes are changed outside an
// isolated namespace.
void DefaultGatewayTest::initTestCase() {
    if (!own_netns::isolated()) QSKIP(own_netns::kNotIsolated);
}

void DefaultGatewayTest::no_default_route() {
    // Loopback alone, and then a LAN without a way out.
    QCOMPARE(platform::default_gateway_ipv4(kProbeTarget), std::nullopt);
    own_netns::VethPair lan("cvidgw0", "198.51.100.10/24");
    QVERIFY(lan.ok());
    QCOMPARE(platform::default_gateway_ipv4(kProbeTarget), std::nullopt);
}

void DefaultGatewayTest::routes_data() {
    // `ip` argument lists, each after the LAN 198.51.100.10/24 on cvidgw0; the router is
    // what `ip route get` names for the probe target (one of `expected`, "|" between them).
    QTest::addColumn<QList<QStringList>>("commands");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one default route") << QList<QStringList>{{"route", "add", "default", "via", "198.51.100.1"}}
                                       << "198.51.100.1";
    QTest::newRow("lowest metric wins, whatever the order")
        << QList<QStringList>{{"route", "add", "default", "via", "198.51.100.2", "metric", "300"},
                              {"route", "add", "default", "via", "198.51.100.1", "metric", "100"},
                              {"route", "add", "default", "via", "198.51.100.3", "metric", "200"}}
        << "198.51.100.1";
    QTest::newRow("another table without a rule to it")
        << QList<QStringList>{{"route", "add", "default", "via", "198.51.100.9", "table", "100"},
                              {"route", "add", "default", "via", "198.51.100.1", "metric", "500"}}
        << "198.51.100.1";
    QTest::newRow("default route only in a table no rule reads")
        << QList<QStringList>{{"route", "add", "default", "via", "198.51.100.9", "table", "100"}} << "";
    QTest::newRow("a route that covers the target is the way out")
        << QList<QStringList>{{"route", "add", "203.0.113.0/24", "via", "198.51.100.7"},
                              {"route", "add", "0.0.0.0/1", "via", "198.51.100.8"}}
        << "198.51.100.8";
    QTest::newRow("routes to other networks are none")
        << QList<QStringList>{{"route", "add", "203.0.113.0/24", "via", "198.51.100.7"}} << "";
    // Metric 10 wins and has no `via`; the lookup ends there, so the router at metric 20 must not
    // be reported.
    QTest::newRow("on-link default route names no router")
        << QList<QStringList>{{"route", "add", "default", "dev", "cvidgw0", "metric", "10"},
                              {"route", "add", "default", "via", "198.51.100.1", "metric", "20"}}
        << "";
    QTest::newRow("prohibit route first")
        << QList<QStringList>{{"route", "add", "prohibit", "default", "metric", "10"},
                              {"route", "add", "default", "via", "198.51.100.1", "metric", "20"}}
        << "";
    QTest::newRow("unreachable route first")
        << QList<QStringList>{{"route", "add", "unreachable", "default", "metric", "10"},
                              {"route", "add", "default", "via", "198.51.100.1", "metric", "20"}}
        << "";
    // Lower preferences are read first, so the rule at 100 reaches its table before the standard
    // rule for main at 32766.
    QTest::newRow("policy rule to another table")
        << QList<QStringList>{{"route", "add", "default", "via", "198.51.100.1"},
                              {"route", "add", "default", "via", "198.51.100.9", "table", "100"},
                              {"rule", "add", "pref", "100", "lookup", "100"}}
        << "198.51.100.9";
    // Main holds just the connected LAN route here, so the lookup falls through to the last
    // standard rule, which reads table default.
    QTest::newRow("default route only in table default")
        << QList<QStringList>{{"route", "add", "default", "via", "198.51.100.7", "table", "default"}} << "198.51.100.7";
    // The kernel may pick either next hop, hence two accepted answers.
    QTest::newRow("multipath default route") << QList<QStringList>{{"route", "add", "default", "nexthop", "via",
                                                                    "198.51.100.1", "nexthop", "via", "198.51.100.3"}}
                                             << "198.51.100.1|198.51.100.3";
    // A lookup without a TOS value does not match the 0x10 route, although that one has the better
    // metric.
    QTest::newRow("TOS-specific default route")
        << QList<QStringList>{{"route", "add", "default", "tos", "0x10", "via", "198.51.100.5"},
                              {"route", "add", "default", "via", "198.51.100.1", "metric", "100"}}
        << "198.51.100.1";
}

void DefaultGatewayTest::routes() {
    QFETCH(QList<QStringList>, commands);
    QFETCH(QString, expected);
    own_netns::VethPair lan("cvidgw0", "198.51.100.10/24");
    QVERIFY(lan.ok());
    // The LAN must be up first, since the kernel refuses a `via` address it cannot reach directly.
    for (const QStringList& command : commands) QVERIFY2(own_netns::ip(command), qPrintable(command.join(' ')));
    const std::optional<std::string> gateway = platform::default_gateway_ipv4(kProbeTarget);
    const QString found = gateway ? QString::fromStdString(*gateway) : QString();
    // What the system itself says.
    const ProgramRun route_get = run_program({"ip", "route", "get", kProbeTarget});
    const QStringList words = QString::fromUtf8(route_get.out).split(' ', Qt::SkipEmptyParts);
    const qsizetype via = words.indexOf("via");
    const QString system = route_get.succeeded() && via >= 0 ? words.value(via + 1) : QString();
    // Rules and routes without a link (prohibit, unreachable, other tables') outlive the
    // link; they go with the row.
    own_netns::ip({"rule", "del", "pref", "100"});
    for (const char* table : {"main", "100", "default"}) own_netns::ip({"route", "flush", "table", table});
    QCOMPARE(found, system);
    // Agreement with the system alone would also pass if a row's setup had not produced the
    // intended routes; this pins the outcome.
    QVERIFY2(expected.isEmpty() ? found.isEmpty() : expected.split('|').contains(found), qPrintable(found));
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
    // The explicit length keeps the NUL and the x after it; parsing that stopped at the NUL would
    // see a valid 1.1.1.1.
    QCOMPARE(platform::default_gateway_ipv4(std::string("1.1.1.1\0x", 9)), std::nullopt);
}

#endif

QTEST_GUILESS_MAIN(DefaultGatewayTest)
#include "tst_default_gateway.moc"
