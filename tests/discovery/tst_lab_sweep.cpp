// A sweep of a namespace LAN with the real ping and arp: the test process is the LAN's PC.
#include <QtTest>

#include <algorithm>
#include <mutex>

#include "discovery/sweep.h"
#include "lab/lab_fixture.h"
#include "lab/lan25.h"

namespace {

struct Recorder {
    std::mutex mutex;
    QStringList lines;
    bool done = false;
    discovery::SweepSink sink() {
        return {[this](std::string line) {
                    std::lock_guard lock(mutex);
                    lines << QString::fromStdString(line);
                },
                [this] { done = true; }};
    }
};

}  // namespace

class LabSweepTest : public QObject {
    Q_OBJECT
private slots:
    void lists_exactly_the_live_hosts();
    void lists_every_host_the_pc_can_see();
};

void LabSweepTest::lists_exactly_the_live_hosts() {
    corvane_lab::Lab lab(
        {"pc=198.51.100.2/24,caller", "web=198.51.100.10,mac=02:aa:bb:00:00:0a,tcp=80+445",
         "cam=198.51.100.11,mac=02:aa:bb:00:00:0b,tcp=554", "hik=198.51.100.12,mac=02:aa:bb:00:00:0c,tcp=8000+9100",
         "dahua=198.51.100.13,mac=02:aa:bb:00:00:0d,tcp=37777",
         "printer=198.51.100.14,mac=02:aa:bb:00:00:0e,tcp=9100+445",
         "desktop=198.51.100.15,mac=02:aa:bb:00:00:0f,tcp=445+3389",
         "remote=198.51.100.16,mac=02:aa:bb:00:00:10,tcp=3389", "quiet=198.51.100.17,mac=02:aa:bb:00:00:11",
         "dropper=198.51.100.18,mac=02:aa:bb:00:00:12,drop",
         "hidden=198.51.100.19,mac=02:aa:bb:00:00:13,noping,tcp=80"},
        "sweep");
    CORVANE_LAB_REQUIRE(lab);

    std::mutex mutex;
    QStringList lines;
    bool done = false;
    discovery::SweepSink sink{[&](std::string line) {
                                  std::lock_guard lock(mutex);
                                  lines << QString::fromStdString(line);
                              },
                              [&] { done = true; }};
    discovery::run_network_scan("198.51.100.", sink);
    QVERIFY(done);

    const auto line = [](const char* address, const char* mac, const QString& device) {
        return QString(address).leftJustified(18) + " | " + QString(mac).leftJustified(20) + " | " + device;
    };
    QStringList expected = {
        line("198.51.100.1", "*", "Network Device"),
        // The PC's own address answers too; no ARP table holds it, its interface's MAC stands.
        line("198.51.100.2", "02:00:C6:33:64:02", "Network Device"),
        line("198.51.100.10", "02:AA:BB:00:00:0A", "Router/Admin"),
        line("198.51.100.11", "02:AA:BB:00:00:0B", QString::fromUtf8("\U0001F4F7 Camera")),
        line("198.51.100.12", "02:AA:BB:00:00:0C", QString::fromUtf8("\U0001F4F7 Hikvision")),
        line("198.51.100.13", "02:AA:BB:00:00:0D", QString::fromUtf8("\U0001F4F7 Dahua")),
        line("198.51.100.14", "02:AA:BB:00:00:0E", QString::fromUtf8("\U0001F5A8\uFE0F Printer")),
        line("198.51.100.15", "02:AA:BB:00:00:0F", QString::fromUtf8("\U0001F4BB PC")),
        line("198.51.100.16", "02:AA:BB:00:00:10", QString::fromUtf8("\U0001F4BB Remote")),
        line("198.51.100.17", "02:AA:BB:00:00:11", "Network Device"),
        line("198.51.100.18", "02:AA:BB:00:00:12", "Network Device"),
        // It ignores ping, but answered ARP: the neighbour table shows it.
        line("198.51.100.19", "02:AA:BB:00:00:13", "Router/Admin (no ping)"),
    };
    // The gateway lives on the lab's bridge; its MAC is the bridge's, whatever that is.
    QStringList found = lines;
    for (QString& entry : found)
        if (entry.startsWith("198.51.100.1 ")) entry = entry.left(21) + "*" + QString(19, ' ') + entry.mid(41);
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

void LabSweepTest::lists_every_host_the_pc_can_see() {
    QFile words(QStringLiteral(CORVANE_LAN25_NODES));
    QVERIFY(words.open(QIODevice::ReadOnly));
    corvane_lab::Lab lab(QString::fromUtf8(words.readAll()).split('\n', Qt::SkipEmptyParts), "lan25");
    CORVANE_LAB_REQUIRE(lab);

    Recorder recorder;
    discovery::run_network_scan("198.51.100.", recorder.sink());
    QVERIFY(recorder.done);

    // The hosts that only the neighbour table showed come after those that answered ping.
    const qsizetype first_unpinged = recorder.lines.indexOf(QRegularExpression(".*\\(no ping\\)$"));
    QVERIFY(first_unpinged >= 0);
    for (qsizetype i = first_unpinged; i < recorder.lines.size(); ++i)
        QVERIFY2(recorder.lines[i].endsWith("(no ping)"), qPrintable(recorder.lines[i]));
    QStringList found;
    for (const QString& entry : recorder.lines) found << lan25::gateway_masked(entry);
    QStringList expected = lan25::expected_lines([](int host) { return lan25::mac_of(host); });
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

QTEST_GUILESS_MAIN(LabSweepTest)
#include "tst_lab_sweep.moc"
