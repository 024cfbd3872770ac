// The route probe and the local line, in a namespace of the test's own: first with only
// loopback, then with veth links (both ends inside the namespace) that carry routes.
#include <QtTest>

#include <optional>
#include <string>
#include <vector>

#include "discovery/identity.h"
#include "platform/sockets.h"
#include "support/own_netns.h"
#include "support/proc_entries.h"

// Registers the type with Qt's meta-type system, which addColumn and QFETCH rely on to carry the
// expected address. The macro has to stand at global scope, so it sits outside the unnamed
// namespace.
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

// Two links: the default route goes out of the first; the second only reaches its own /24.
class RoutedLinks {
public:
    RoutedLinks()
        : wan_(QStringLiteral("cvid0"), QStringLiteral("203.0.113.7/24")),
          lan_(QStringLiteral("cvid1"), QStringLiteral("198.51.100.5/24")) {
        ok_ =
            wan_.ok() && lan_.ok() && own_netns::ip({"route", "add", "default", "via", "203.0.113.1", "dev", "cvid0"});
    }
    bool ok() const { return ok_; }

private:
    own_netns::VethPair wan_;
    own_netns::VethPair lan_;
    bool ok_ = false;
};

// Records each callback as one string in a single vector, so one comparison checks content and
// order together.
struct Lines {
    std::vector<std::string> events;
    // The callbacks capture this, so the Lines object must stay in place for as long as the sink
    // is used. The second argument of the line callback is dropped.
    discovery::IdentitySink sink() {
        return {[this](std::string line, std::string) { events.push_back(line); },
                [this](std::string prefix) { events.push_back(prefix); },
                [this](std::string line) { events.push_back("wan:" + line); },
                [this] { events.push_back("no_connection"); }, [this] { events.push_back("start_scan"); }};
    }
};

}  // namespace

// Rows with routed set build their own links, while the others expect loopback alone, so links
// must not outlive the test function that made them.
class RouteProbeTest : public QObject {
    Q_OBJECT

private slots:
    // A skip here skips every test of the class, so no link or route is made outside a private
    // namespace.
    void initTestCase() {
        if (!own_netns::isolated()) QSKIP(own_netns::kNotIsolated);
    }

    void probe_data() {
        QTest::addColumn<bool>("routed");
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::optional<std::string>>("local");
        // Rows need the exact type of the column, so a typed empty optional stands for "no
        // address" where std::nullopt would not match.
        const std::optional<std::string> none;
        QTest::newRow("no default route") << false << "192.0.2.1" << none;
        QTest::newRow("no route to a documentation net") << false << "203.0.113.1" << none;
        QTest::newRow("loopback target") << false << "127.0.0.1" << std::optional<std::string>("127.0.0.1");
        QTest::newRow("loopback net target") << false << "127.9.8.7" << std::optional<std::string>("127.0.0.1");
        QTest::newRow("name, never resolved") << false << "localhost" << none;
        QTest::newRow("empty target") << false << "" << none;
        QTest::newRow("short form") << false << "127.1" << none;
        QTest::newRow("out of range") << false << "256.0.0.1" << none;
        QTest::newRow("IPv6 target") << false << "::1" << none;
        QTest::newRow("via the default route") << true << "192.0.2.1" << std::optional<std::string>("203.0.113.7");
        QTest::newRow("the link that carries the route")
            << true << "198.51.100.200" << std::optional<std::string>("198.51.100.5");
        QTest::newRow("the address on its own link")
            << true << "203.0.113.99" << std::optional<std::string>("203.0.113.7");
    }
    void probe() {
        QFETCH(bool, routed);
        QFETCH(QString, target);
        QFETCH(std::optional<std::string>, local);
        std::optional<RoutedLinks> links;
        if (routed) {
            links.emplace();
            if (!links->ok()) QSKIP("cannot make veth links in this namespace");
        }
        // Taken after the links exist and before the probe. On routed rows both readings must test
        // true, so that the last comparison does not match two absent counters.
        const auto sent_before = std::pair(own_netns::tx_packets("cvid0"), own_netns::tx_packets("cvid1"));
        if (routed) QVERIFY(sent_before.first && sent_before.second);

        const auto found = platform::udp_route_local_address(target.toStdString(), 80);

        // A failed QCOMPARE returns from the function, so found is known to hold a value when it
        // is dereferenced below.
        QCOMPARE(found.has_value(), local.has_value());
        if (local) QCOMPARE(QString::fromStdString(*found), QString::fromStdString(*local));
        // A UDP connect only picks the route: nothing went out on either link.
        QCOMPARE(std::pair(own_netns::tx_packets("cvid0"), own_netns::tx_packets("cvid1")), sent_before);
    }

    // The real host name and route probe, as the window wires them.
    void local_line_and_prefix_data() {
        QTest::addColumn<bool>("routed");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("no route: loopback") << false << "127.0.0.1"
                                            << "127.0.0.";
        QTest::newRow("default route") << true << "203.0.113.7"
                                       << "203.0.113.";
    }
    void local_line_and_prefix() {
        QFETCH(bool, routed);
        QFETCH(QString, address);
        QFETCH(QString, prefix);
        std::optional<RoutedLinks> links;
        if (routed) {
            links.emplace();
            if (!links->ok()) QSKIP("cannot make veth links in this namespace");
        }
        const std::string host = QSysInfo::machineHostName().toStdString();
        QVERIFY(!host.empty());
        QCOMPARE(platform::host_name(), std::optional<std::string>(host));

        Lines lines;
        const std::atomic<bool> cancel{false};
        // Host name and route probe are the real ones, while the WAN lookup gives an empty reply,
        // which is why "no_connection" comes before "start_scan" in the expected events.
        discovery::get_system_info(
            {platform::host_name, [] { return platform::udp_route_local_address("192.0.2.1", 80); },
             [](const std::atomic<bool>&) { return std::optional<discovery::WanReply>(); }},
            lines.sink(), cancel);
        QCOMPARE(lines.events, (std::vector<std::string>{host + " | " + address.toStdString(), prefix.toStdString(),
                                                         "no_connection", "start_scan"}));
    }

    // The socket is closed on the failing path (no route) and on the succeeding one.
    void probe_closes_its_socket() {
        const int before = open_descriptors();
        // One descriptor leaked per call would leave the count 200 too high. This half runs before
        // the links exist, since it needs the probe to fail.
        for (int round = 0; round < 200; ++round) QVERIFY(!platform::udp_route_local_address("192.0.2.1", 80));
        QCOMPARE(open_descriptors(), before);
        RoutedLinks links;
        if (!links.ok()) QSKIP("cannot make veth links in this namespace");
        for (int round = 0; round < 200; ++round) QVERIFY(platform::udp_route_local_address("192.0.2.1", 80));
        QCOMPARE(open_descriptors(), before);
    }
};

QTEST_GUILESS_MAIN(RouteProbeTest)
#include "tst_route_probe.moc"
