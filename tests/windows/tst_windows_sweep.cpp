// A whole sweep of 127.0.0.1..254 with the system's own ping and arp (this program is
// built where no fake sits): 50 workers start ping and arp side by side, capturing arp's
// output while other workers' children start, and probe the ports.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <QtTest>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "discovery/result_list.h"
#include "discovery/sweep.h"

class WindowsSweepTest : public QObject {
    Q_OBJECT

    SOCKET pc_ = INVALID_SOCKET;

private slots:
    void initTestCase() {
        WSADATA data;
        QCOMPARE(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void cleanupTestCase() {
        if (pc_ != INVALID_SOCKET) closesocket(pc_);
        WSACleanup();
    }

    void sweep_of_the_loopback_prefix() {
        // Every loopback address answers ping here, and Wine's arp prints nothing, so every
        // host number gives a line with "Unknown"; the listener makes one a PC.
        pc_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(445);
        inet_pton(AF_INET, "127.0.0.3", &at.sin_addr);
        QVERIFY(pc_ != INVALID_SOCKET && bind(pc_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                listen(pc_, SOMAXCONN) == 0);

        std::mutex mutex;
        std::vector<std::string> lines;
        int done = 0;
        int lines_after_done = 0;
        const discovery::SweepSink sink{
            [&](std::string line) {
                const std::lock_guard lock(mutex);
                if (done > 0) ++lines_after_done;
                lines.push_back(std::move(line));
            },
            [&] {
                const std::lock_guard lock(mutex);
                ++done;
            },
        };
        discovery::run_network_scan("127.0.0.", sink);

        QCOMPARE(done, 1);
        QCOMPARE(lines_after_done, 0);
        std::set<std::string> expected;
        for (int host = 1; host <= 254; ++host) {
            const std::string ip = "127.0.0." + std::to_string(host);
            expected.insert(
                discovery::format_result_line(ip, "Unknown", host == 3 ? "\xF0\x9F\x92\xBB PC" : "Network Device"));
        }
        std::set<std::string> seen;
        for (const std::string& line : lines) {
            QVERIFY2(expected.count(line) == 1 && seen.insert(line).second,
                     qPrintable("unexpected or repeated line: " + QString::fromStdString(line)));
        }
        // Wine fails a start now and then (error 1359); each costs the line of its host.
        const std::size_t missing = expected.size() - seen.size();
        if (missing > 0) qInfo("%zu of 254 lines missing", missing);
        QVERIFY(missing <= 2);
    }
};

QTEST_GUILESS_MAIN(WindowsSweepTest)
#include "tst_windows_sweep.moc"
