// The technician's 25-host LAN (tests/lab/lan25.nodes) swept with Wine's own ping.exe and
// arp.exe and its neighbour table: lab-sweep.sh makes this program's namespace the lab's
// PC, where Wine's services run too, so ping and GetIpNetTable2 see the lab.
#include <winsock2.h>

#include <QtTest>

#include <algorithm>
#include <map>
#include <mutex>

#include "discovery/sweep.h"
#include "lab/lan25.h"
#include "platform/neighbours.h"

namespace {

const char* state_name(platform::NeighbourState state) {
    switch (state) {
    case platform::NeighbourState::incomplete: return "INCOMPLETE";
    case platform::NeighbourState::reachable: return "REACHABLE";
    case platform::NeighbourState::stale: return "STALE";
    case platform::NeighbourState::delay: return "DELAY";
    case platform::NeighbourState::probe: return "PROBE";
    case platform::NeighbourState::failed: return "FAILED";
    case platform::NeighbourState::permanent: return "PERMANENT";
    case platform::NeighbourState::other: break;
    }
    return "OTHER";
}

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

class WindowsLabSweepTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariable("CORVANE_WINE_LAB").isEmpty())
            QSKIP("needs the lab that tests/windows/lab-sweep.sh builds around it");
    }
    void lists_every_host_the_pc_can_see();
};

void WindowsLabSweepTest::lists_every_host_the_pc_can_see() {
    std::mutex mutex;
    QStringList lines;
    int done = 0;
    const discovery::SweepSink sink{[&](std::string line) {
                                        const std::lock_guard lock(mutex);
                                        lines << QString::fromStdString(line);
                                    },
                                    [&] { ++done; }};
    discovery::run_network_scan("198.51.100.", sink);
    QCOMPARE(done, 1);

    // What Wine's neighbour table says of the lab's hosts once the sweep is done.
    const auto table = platform::ipv4_neighbours();
    QVERIFY2(table.has_value(), "GetIpNetTable2 failed");
    std::map<QString, platform::NeighbourState> states;
    for (const platform::Neighbour& entry : *table) {
        if (!QString::fromStdString(entry.address).startsWith("198.51.100.")) continue;
        states[QString::fromStdString(entry.address)] = entry.state;
        if (entry.address == "198.51.100.50" || entry.state != platform::NeighbourState::incomplete)
            qInfo("neighbour %s %s %s", entry.address.c_str(), entry.mac.c_str(), state_name(entry.state));
    }
    for (const QString& line : lines) qInfo("line: %s", qPrintable(line));

    QStringList found;
    for (const QString& entry : lines) found << lan25::gateway_masked(entry);
    // Windows' arp prints the MAC with dashes; Wine's arp.exe prints no table, so there a
    // host that answered ping reads "Unknown".
    QStringList expected = lan25::expected_lines(
        [](int host) { return under_wine() ? QStringLiteral("Unknown") : lan25::mac_of(host).replace(':', '-'); });
    // Wine reads its neighbour table from /proc/net/arp, which shows every entry with a MAC
    // as complete: it reports the host that has left (its entry DELAY or STALE on Linux) as
    // reachable, where Windows would not. Only that host's row is left out under Wine.
    const QString departed = "198.51.100.50 ";
    const auto departed_line =
        std::find_if(found.begin(), found.end(), [&](const QString& line) { return line.startsWith(departed); });
    if (under_wine() && departed_line != found.end()) {
        QVERIFY2(states["198.51.100.50"] == platform::NeighbourState::reachable, "the departed host's state");
        qInfo("skipped under Wine: the departed host is listed, as Wine reports its entry reachable: %s",
              qPrintable(*departed_line));
        found.erase(departed_line);
    }
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

QTEST_GUILESS_MAIN(WindowsLabSweepTest)
#include "tst_windows_lab_sweep.moc"
