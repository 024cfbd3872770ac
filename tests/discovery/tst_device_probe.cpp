// Device classification against real listeners on 127.0.0.x (run in a private namespace).
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "discovery/host_probes.h"
#include "platform/sockets.h"
#include "support/proc_entries.h"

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
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
              ::listen(fd_, accept_queue_full ? 0 : 16) == 0;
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

// A DNS server on 127.0.0.1:53 of the test's own namespace: it answers A queries for
// `name` with `address`, every other name with "no such name", and counts the queries
// for each name.
class CountingDns {
public:
    CountingDns(std::string name, const char* address) : name_(std::move(name)) {
        ::inet_pton(AF_INET, address, &address_);
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        if (ok_) thread_ = std::thread([this] { serve(); });
    }
    ~CountingDns() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    CountingDns(const CountingDns&) = delete;
    CountingDns& operator=(const CountingDns&) = delete;

    bool ok() const { return ok_; }
    int queries(const std::string& name) const {
        std::lock_guard lock(mutex_);
        const auto found = queries_.find(name);
        return found == queries_.end() ? 0 : found->second;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 50) != 1) continue;
            unsigned char query[512];
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            const ssize_t n = ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
            if (n < 17) continue;
            // The question's name, label by label, from offset 12.
            std::string asked;
            std::size_t at = 12;
            while (at < static_cast<std::size_t>(n) && query[at] != 0) {
                if (!asked.empty()) asked += '.';
                asked.append(reinterpret_cast<const char*>(query + at + 1),
                             std::min<std::size_t>(query[at], n - at - 1));
                at += query[at] + 1u;
            }
            const std::size_t question_end = at + 5;  // the root label, type and class
            if (question_end > static_cast<std::size_t>(n)) continue;
            const bool ours = asked == name_;
            const bool type_a = query[at + 1] == 0 && query[at + 2] == 1;
            {
                std::lock_guard lock(mutex_);
                ++queries_[asked];
            }

            std::string reply(reinterpret_cast<const char*>(query), question_end);
            reply[2] = static_cast<char>(0x81);                // a response, recursion desired
            reply[3] = static_cast<char>(ours ? 0x80 : 0x83);  // recursion available; no such name
            reply[6] = 0;
            reply[7] = ours && type_a ? 1 : 0;  // answers
            reply.replace(8, 4, 4, '\0');       // no authority or additional records
            if (ours && type_a) {
                const unsigned char answer[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4};
                reply.append(reinterpret_cast<const char*>(answer), sizeof answer);
                reply.append(reinterpret_cast<const char*>(&address_), 4);
            }
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
        }
    }

    std::string name_;
    in_addr address_{};
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, int> queries_;
    std::thread thread_;
};

// Points this process's resolver at 127.0.0.1 through files mounted over its own
// resolv.conf and nsswitch.conf, in a mount namespace of its own (the real files are
// never touched). Without a resolv.conf the resolver asks 127.0.0.1 anyway.
bool resolve_through_loopback_dns(const QString& folder) {
    const QString resolv = folder + "/resolv.conf";
    const QString nsswitch = folder + "/nsswitch.conf";
    std::ofstream(resolv.toStdString()) << "nameserver 127.0.0.1\noptions attempts:1 timeout:1\n";
    std::ofstream(nsswitch.toStdString()) << "hosts: dns\n";
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           (!QFile::exists("/etc/resolv.conf") ||
            ::mount(qPrintable(resolv), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0) &&
           ::mount(qPrintable(nsswitch), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

class DeviceProbeTest : public QObject {
    Q_OBJECT
private slots:
    void classify_data();
    void classify();
    void dropped_syn_counts_as_closed();
    void unresolvable_name();
    void name_is_resolved_once_per_host_data();
    void name_is_resolved_once_per_host();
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

void DeviceProbeTest::name_is_resolved_once_per_host_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // The printer accepts on the fifth port of the table, so four misses come first.
    QTest::newRow("name of a printer") << "printer.corvane.test" << QString::fromUtf8("\U0001F5A8\uFE0F Printer");
    QTest::newRow("name that does not resolve") << "gone.corvane.test"
                                                << "Network Device";
}

void DeviceProbeTest::name_is_resolved_once_per_host() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    static QTemporaryDir folder;
    static const bool redirected = resolve_through_loopback_dns(folder.path());
    if (!redirected) QSKIP("cannot mount a private resolv.conf here (needs root in the test's namespaces)");
    CountingDns dns("printer.corvane.test", "127.0.0.70");
    QVERIFY(dns.ok());
    Listener printer("127.0.0.70", 9100);
    QVERIFY(printer.ok());

    QCOMPARE(QString::fromStdString(discovery::identify_device(name.toStdString())), expected);
    QCOMPARE(dns.queries(name.toStdString()), 1);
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
