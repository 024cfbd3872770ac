// Device classification against real listeners on 127.0.0.x (run in a private namespace).
#include <QtTest>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "discovery/host_probes.h"
#include "platform/sockets.h"

namespace {

// A listening IPv4 socket; with `accept_queue_full` its backlog is filled, so the kernel
// drops further SYNs and a connect times out instead of being refused.
class Listener {
public:
    Listener(const char* address, std::uint16_t port, bool accept_queue_full = false) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &at.sin_addr);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd_, accept_queue_full ? 0 : 16) == 0;
        if (ok_ && accept_queue_full) {
            // Backlog 0 admits one connection; the next SYN is dropped.
            for (int i = 0; i < 2; ++i) {
                const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                ::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at);
                fillers_.push_back(client);
            }
            QTest::qWait(50);
        }
    }
    ~Listener() {
        for (int fd : fillers_) ::close(fd);
        ::close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::vector<int> fillers_;
};

int open_descriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

}  // namespace

class DeviceProbeTest : public QObject {
    Q_OBJECT
private slots:
    void classify_data();
    void classify();
    void dropped_syn_counts_as_closed();
    void unresolvable_name();
    void connect_result_codes();
};

void DeviceProbeTest::classify_data() {
    QTest::addColumn<QList<int>>("open_ports");
    QTest::addColumn<QString>("expected");
    QTest::newRow("web and file sharing") << QList<int>{80, 445} << "Router/Admin";
    QTest::newRow("camera with a web page") << QList<int>{80, 554} << "Router/Admin";
    QTest::newRow("camera") << QList<int>{554} << QString::fromUtf8("\U0001F4F7 Camera");
    QTest::newRow("hikvision") << QList<int>{8000, 9100} << QString::fromUtf8("\U0001F4F7 Hikvision");
    QTest::newRow("dahua") << QList<int>{37777, 445} << QString::fromUtf8("\U0001F4F7 Dahua");
    QTest::newRow("printer before PC") << QList<int>{9100, 445} << QString::fromUtf8("\U0001F5A8\uFE0F Printer");
    QTest::newRow("PC before remote") << QList<int>{445, 3389} << QString::fromUtf8("\U0001F4BB PC");
    QTest::newRow("remote only") << QList<int>{3389} << QString::fromUtf8("\U0001F4BB Remote");
    QTest::newRow("nothing open") << QList<int>{} << "Network Device";
    QTest::newRow("only other ports") << QList<int>{22, 443, 8080} << "Network Device";
}

void DeviceProbeTest::classify() {
    QFETCH(QList<int>, open_ports);
    QFETCH(QString, expected);
    static int next_host = 10;
    const std::string address = "127.0.0." + std::to_string(next_host++);
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int port : open_ports) {
        listeners.push_back(std::make_unique<Listener>(address.c_str(), static_cast<std::uint16_t>(port)));
        QVERIFY(listeners.back()->ok());
    }
    const int before = open_descriptors();
    QCOMPARE(QString::fromStdString(discovery::identify_device(address)), expected);
    QCOMPARE(open_descriptors(), before);  // no socket of the call is left open
}

void DeviceProbeTest::dropped_syn_counts_as_closed() {
    // Every port of the table drops SYNs except 3389, which accepts: the six waits time out.
    const char* address = "127.0.0.50";
    std::vector<std::unique_ptr<Listener>> listeners;
    for (const auto& entry : discovery::ports) {
        listeners.push_back(std::make_unique<Listener>(address, entry.port, entry.port != 3389));
        QVERIFY(listeners.back()->ok());
    }
    QVERIFY(platform::tcp_connect_probe(address, 80, std::chrono::milliseconds(10)) != 0);

    const int before = open_descriptors();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(QString::fromStdString(discovery::identify_device(address)), QString::fromUtf8("\U0001F4BB Remote"));
    // Six 10 ms waits, not the kernel's connect time-out (seconds).
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(open_descriptors(), before);
}

void DeviceProbeTest::unresolvable_name() {
    QCOMPARE(QString::fromStdString(discovery::identify_device("no-such-host.invalid")), "Network Device");
    QCOMPARE(QString::fromStdString(discovery::identify_device("")), "Network Device");
}

void DeviceProbeTest::connect_result_codes() {
    Listener open("127.0.0.60", 8000);
    QVERIFY(open.ok());
    QCOMPARE(platform::tcp_connect_probe("127.0.0.60", 8000, std::chrono::milliseconds(10)), 0);
    QCOMPARE(platform::tcp_connect_probe("127.0.0.60", 8001, std::chrono::milliseconds(10)), ECONNREFUSED);
    QVERIFY(platform::tcp_connect_probe("not an address", 80, std::chrono::milliseconds(10)) != 0);
}

QTEST_GUILESS_MAIN(DeviceProbeTest)
#include "tst_device_probe.moc"
