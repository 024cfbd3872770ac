// Sweeps driven by the fake ping and arp (run in a private namespace all the same).
#include <QtTest>

#include <algorithm>
#include <mutex>

#include "discovery/sweep.h"
#include "support/fake_net.h"

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool done = false;
    bool line_after_done = false;

    discovery::SweepSink sink() {
        return {[this](std::string line) {
                    std::lock_guard lock(mutex);
                    line_after_done = line_after_done || done;
                    lines.push_back(std::move(line));
                },
                [this] {
                    std::lock_guard lock(mutex);
                    done = true;
                }};
    }
};

QStringList pinged_addresses(const FakeNet& net) {
    QStringList addresses;
    for (const auto& run : net.runs("ping")) addresses << run.args.last();
    return addresses;
}

QStringList expected_addresses(const QString& base) {
    QStringList addresses;
    for (int host = 1; host <= 254; ++host) addresses << base + QString::number(host);
    return addresses;
}

}  // namespace

class SweepTest : public QObject {
    Q_OBJECT
private slots:
    void probes_host_numbers_1_to_254_data();
    void probes_host_numbers_1_to_254();
    void ping_arguments();
    void at_most_50_in_flight();
    void lines_in_order_of_finishing();
    void missing_ping_gives_no_lines();
    void option_like_prefix_never_reaches_ping();
};

void SweepTest::probes_host_numbers_1_to_254_data() {
    QTest::addColumn<QString>("base");
    QTest::newRow("three octets and a dot") << "198.51.100.";
    QTest::newRow("no trailing dot glues") << "198.51.100";
    QTest::newRow("empty prefix probes bare numbers") << "";
    QTest::newRow("Hebrew text is passed unchanged") << QString::fromUtf8("רשת.");
}

void SweepTest::probes_host_numbers_1_to_254() {
    QFETCH(QString, base);
    FakeNet net;
    net.add_host(base + "7");
    net.add_host(base + "254");
    net.add_host(base + "0");  // never probed
    net.add_host(base + "255");
    net.set_arp_output("? (x) at 02:00:00:00:00:07 [ether] on eth0\n");
    Recorder recorder;
    discovery::run_network_scan(base.toStdString(), recorder.sink());

    QVERIFY(FakeNet::started_all(pinged_addresses(net), expected_addresses(base)));
    QVERIFY(recorder.done);
    QVERIFY(!recorder.line_after_done);
    QCOMPARE(recorder.lines.size(), std::size_t{2});
    QCOMPARE(net.runs("arp").size(), std::size_t{2});  // only live addresses reach arp
    for (const std::string& line : recorder.lines) {
        QVERIFY(QString::fromStdString(line).startsWith(base));
        QVERIFY(QString::fromStdString(line).contains(" | Network Device"));
    }
}

void SweepTest::ping_arguments() {
    FakeNet net;
    Recorder recorder;
    discovery::run_network_scan("198.51.100.", recorder.sink());
#ifdef _WIN32
    const QStringList options{"-n", "1", "-w", "60"};
#else
    const QStringList options{"-c", "1", "-W", "0.06", "-n"};
#endif
    const auto runs = net.runs("ping");
    QVERIFY(FakeNet::started_all(runs.size(), 254));
    for (const auto& run : runs) {
        QCOMPARE(run.args.mid(0, options.size()), options);
        QCOMPARE(run.args.size(), options.size() + 1);
    }
    QVERIFY(recorder.lines.empty());
    QVERIFY(recorder.done);
}

void SweepTest::at_most_50_in_flight() {
    FakeNet net;
    // Each ping lasts long enough for the other workers' pings to start meanwhile, or the
    // count would show how fast the system starts processes (slow under Wine), not the pool.
    net.set_dead_delay(std::max(40, FakeNet::sweep_starts_ms() / 5));
    Recorder recorder;
    discovery::run_network_scan("198.51.100.", recorder.sink());
    std::vector<std::pair<qint64, int>> edges;
    for (const auto& run : net.runs("ping")) {
        edges.emplace_back(run.start_ns, +1);
        edges.emplace_back(run.end_ns, -1);
    }
    QVERIFY(FakeNet::started_all(edges.size() / 2, 254));
    std::sort(edges.begin(), edges.end());
    int in_flight = 0;
    int most = 0;
    for (const auto& [when, step] : edges) most = std::max(most, in_flight += step);
    QVERIFY2(most <= 50, qPrintable(QString::number(most)));
    QVERIFY2(most >= 25, qPrintable(QString::number(most)));  // the pool really runs in parallel
}

void SweepTest::lines_in_order_of_finishing() {
    // Each reply comes later than the one before it could, whenever its ping started.
    const int starts = FakeNet::sweep_starts_ms();
    FakeNet net;
    net.add_host("198.51.100.3", 5000 + 2 * starts);
    net.add_host("198.51.100.200", 0);
    net.add_host("198.51.100.100", 2500 + starts);
    Recorder recorder;
    discovery::run_network_scan("198.51.100.", recorder.sink());
    QCOMPARE(recorder.lines.size(), std::size_t{3});
    QVERIFY(QString::fromStdString(recorder.lines[0]).startsWith("198.51.100.200 "));
    QVERIFY(QString::fromStdString(recorder.lines[1]).startsWith("198.51.100.100 "));
    QVERIFY(QString::fromStdString(recorder.lines[2]).startsWith("198.51.100.3 "));
}

void SweepTest::missing_ping_gives_no_lines() {
    if (!FakeNet::kCanHideTools) QSKIP(FakeNet::kCannotHideTools);
    FakeNet net;
    net.hide_tools();
    Recorder recorder;
    discovery::run_network_scan("198.51.100.", recorder.sink());
    QVERIFY(recorder.lines.empty());
    QVERIFY(recorder.done);
}

void SweepTest::option_like_prefix_never_reaches_ping() {
    FakeNet net;
    net.add_host("-t1");
    Recorder recorder;
    discovery::run_network_scan("-t", recorder.sink());
    QVERIFY(net.runs("ping").empty());
    QVERIFY(recorder.lines.empty());
    QVERIFY(recorder.done);
}

QTEST_GUILESS_MAIN(SweepTest)
#include "tst_sweep.moc"
