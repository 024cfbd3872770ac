#pragma once
// What the HTTPS tests share: a blocking call run as the identity task runs it, on a thread
// of its own while the test's thread serves, and a port that nothing listens on.
#include <QtNetwork>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

// Runs `work` on a thread of its own; a call still running after a minute is cancelled
// through `cancel` and given ten seconds more. False when it did not finish in time.
inline bool run_on_worker(const std::function<void()>& work, std::atomic<bool>& cancel) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
    if (!finished) {
        cancel = true;
        (void)QTest::qWaitFor([&] { return done.load(); }, 10000);
    }
    worker.join();
    return finished;
}

// A loopback port that was free a moment ago, so a connection to it is refused.
inline quint16 closed_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
