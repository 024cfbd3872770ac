// The socket probes against real listeners on 127.0.0.x: connect result codes and time-outs,
// device classification, and on Windows the route probe and the host name. Runs in a
// private namespace (under Wine the whole run is in one).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <QtTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "discovery/host_probes.h"
#include "platform/sockets.h"
#include "support/tcp_probe.h"
#ifndef _WIN32
#include "support/proc_entries.h"
#endif

using namespace std::chrono_literals;

namespace {

#ifdef _WIN32
using Descriptor = SOCKET;
constexpr Descriptor kNoSocket = INVALID_SOCKET;
constexpr int kRefused = WSAECONNREFUSED;
constexpr int kTimedOut = WSAETIMEDOUT;
void close_socket(Descriptor s) { ::closesocket(s); }
void set_non_blocking(Descriptor s) {
    u_long yes = 1;
    ::ioctlsocket(s, FIONBIO, &yes);
}
#else
using Descriptor = int;
constexpr Descriptor kNoSocket = -1;
constexpr int kRefused = ECONNREFUSED;
constexpr int kTimedOut = ETIMEDOUT;
void close_socket(Descriptor s) { ::close(s); }
void set_non_blocking(Descriptor s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
#endif

// Whether `s` becomes readable (with `write`: writable) within `limit`.
bool ready(Descriptor s, std::chrono::milliseconds limit, bool write = false) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000 * 1000)};
    return ::select(static_cast<int>(s) + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv) == 1;
}

sockaddr_in address_of(const char* ip, std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &at.sin_addr);
    return at;
}

struct Socket {
    Descriptor s = kNoSocket;
    explicit Socket(Descriptor value) : s(value) {}
    ~Socket() {
        if (s != kNoSocket) close_socket(s);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// A listening IPv4 socket (port 0: any free port). With `accept_queue_full` its backlog is
// filled, so the kernel drops further SYNs and a connect times out instead of being
// refused: the only way to make one time out without a firewall.
class Listener {
public:
    Listener(const char* address, std::uint16_t port, bool accept_queue_full = false)
        : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
#ifndef _WIN32
        const int yes = 1;
        ::setsockopt(socket_.s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
        sockaddr_in at = address_of(address, port);
        socklen_t length = sizeof at;
        ok_ = socket_.s != kNoSocket && ::bind(socket_.s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
              ::listen(socket_.s, accept_queue_full ? 0 : 16) == 0 &&
              ::getsockname(socket_.s, reinterpret_cast<sockaddr*>(&at), &length) == 0;
        port_ = ntohs(at.sin_port);
        // Connects until one neither completes nor is refused: that SYN was dropped.
        for (int i = 0; ok_ && accept_queue_full && i < 8 && !full_; ++i) {
            fillers_.push_back(std::make_unique<Socket>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
            const Descriptor s = fillers_.back()->s;
            set_non_blocking(s);
            ::connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at);
            full_ = !ready(s, 300ms, true);
        }
    }
    bool ok() const { return ok_; }
    bool full() const { return full_; }
    std::uint16_t port() const { return port_; }

    // One queued connection, waiting at most `limit`.
    std::unique_ptr<Socket> accept_one(std::chrono::milliseconds limit) const {
        if (!ready(socket_.s, limit)) return nullptr;
        return std::make_unique<Socket>(::accept(socket_.s, nullptr, nullptr));
    }

private:
    Socket socket_;
    bool ok_ = false;
    bool full_ = false;
    std::uint16_t port_ = 0;
    std::vector<std::unique_ptr<Socket>> fillers_;
};

// Whether the peer of an accepted connection has closed its end (a read sees the end).
bool peer_closed(const Socket& accepted) {
    if (accepted.s == kNoSocket || !ready(accepted.s, 2000ms)) return false;
    char byte;
    return ::recv(accepted.s, &byte, 1, 0) == 0;
}

// Every connection made to these listeners has been closed again by whoever made it.
bool all_closed_again(const std::vector<std::unique_ptr<Listener>>& listeners) {
    for (const auto& listener : listeners) {
        while (const auto accepted = listener->accept_one(0ms))
            if (!peer_closed(*accepted)) return false;
    }
    return true;
}

std::uint16_t closed_port() {
    const Listener gone("127.0.0.1", 0);
    return gone.port();  // the listener closes here, leaving the port free
}

// Real Windows refuses a SYN to a full accept queue rather than dropping it.
#ifdef _WIN32
constexpr const char* kQueueNeverFull = "the accept queue never filled: this system refuses SYNs to a full queue";
#endif

enum class Outcome { Accepted, Refused, Failed };

#ifndef _WIN32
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

#endif

}  // namespace

Q_DECLARE_METATYPE(Outcome)
#ifdef _WIN32
Q_DECLARE_METATYPE(std::optional<std::string>)
#endif

class DeviceProbeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void classify_data();
    void classify();
    void dropped_syn_counts_as_closed_data();
    void dropped_syn_counts_as_closed();
    void unresolvable_name();
    void connect_result_codes_data();
    void connect_result_codes();
    void probe_closes_its_socket();
    void connect_that_is_never_answered_times_out_data();
    void connect_that_is_never_answered_times_out();
#ifdef _WIN32
    void route_probe_data();
    void route_probe();
    void host_name_is_the_socket_layers();
#else
    // Last: it points this process's resolver at a DNS server of its own for good.
    void name_is_resolved_once_per_host_data();
    void name_is_resolved_once_per_host();
#endif
};

void DeviceProbeTest::initTestCase() {
#ifdef _WIN32
    WSADATA data;
    QCOMPARE(WSAStartup(MAKEWORD(2, 2), &data), 0);  // for the test's own listeners
#endif
}

void DeviceProbeTest::cleanupTestCase() {
#ifdef _WIN32
    WSACleanup();
#endif
}

void DeviceProbeTest::classify_data() {
    QTest::addColumn<QList<int>>("open_ports");
    QTest::addColumn<QString>("expected");
    QTest::newRow("web and file sharing") << QList<int>{80, 445} << "Router/Admin";
    QTest::newRow("camera with a web page") << QList<int>{80, 554} << "Router/Admin";
    QTest::newRow("camera") << QList<int>{554} << QString::fromUtf8("\U0001F4F7 Camera");
    QTest::newRow("camera before hikvision") << QList<int>{554, 8000} << QString::fromUtf8("\U0001F4F7 Camera");
    QTest::newRow("hikvision") << QList<int>{8000, 9100} << QString::fromUtf8("\U0001F4F7 Hikvision");
    QTest::newRow("dahua") << QList<int>{37777, 445} << QString::fromUtf8("\U0001F4F7 Dahua");
    QTest::newRow("dahua alone") << QList<int>{37777} << QString::fromUtf8("\U0001F4F7 Dahua");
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
#ifndef _WIN32
    const int before = open_descriptors();
#endif
    QCOMPARE(QString::fromStdString(discovery::identify_device(address)), expected);
    QVERIFY(all_closed_again(listeners));
#ifndef _WIN32
    QCOMPARE(open_descriptors(), before);  // no socket of the call is left open
#endif
}

void DeviceProbeTest::dropped_syn_counts_as_closed_data() {
    QTest::addColumn<bool>("remote_accepts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("six ports drop SYNs, 3389 accepts") << true << QString::fromUtf8("\U0001F4BB Remote");
    QTest::newRow("all seven ports drop SYNs") << false << "Network Device";
}

void DeviceProbeTest::dropped_syn_counts_as_closed() {
    QFETCH(bool, remote_accepts);
    QFETCH(QString, expected);
    static int next_host = 50;
    const std::string address = "127.0.0." + std::to_string(next_host++);
    std::vector<std::unique_ptr<Listener>> listeners;
    for (const auto& entry : discovery::ports) {
        const bool silent = !remote_accepts || entry.port != 3389;
        listeners.push_back(std::make_unique<Listener>(address.c_str(), entry.port, silent));
        QVERIFY(listeners.back()->ok());
#ifdef _WIN32
        if (silent && !listeners.back()->full()) QSKIP(kQueueNeverFull);
#endif
        QVERIFY(!silent || listeners.back()->full());
    }
    QVERIFY(tcp_connect_probe_to_host(address, 80, 10ms) != 0);

#ifndef _WIN32
    const int before = open_descriptors();
#endif
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(QString::fromStdString(discovery::identify_device(address)), expected);
    // Short waits, not the system's connect time-out (seconds). Wine's sockets add to each.
#ifdef _WIN32
    const qint64 limit_ms = 7 * 10 + 1500;
#else
    const qint64 limit_ms = 1000;
#endif
    QVERIFY2(timer.elapsed() < limit_ms, qPrintable(QString::number(timer.elapsed())));
#ifndef _WIN32
    QCOMPARE(open_descriptors(), before);
#endif
}

void DeviceProbeTest::unresolvable_name() {
    QCOMPARE(QString::fromStdString(discovery::identify_device("no-such-host.invalid")), "Network Device");
    QCOMPARE(QString::fromStdString(discovery::identify_device("")), "Network Device");
}

#ifndef _WIN32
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
#endif

void DeviceProbeTest::connect_result_codes_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("listener");  // where a listener is, or empty for none
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("open port") << "127.0.0.60"
                               << "127.0.0.60" << Outcome::Accepted;
    QTest::newRow("open port by name") << "localhost"
                                       << "127.0.0.1" << Outcome::Accepted;
    QTest::newRow("same port, address without listener") << "127.0.0.61"
                                                         << "127.0.0.60" << Outcome::Refused;
    QTest::newRow("refused port") << "127.0.0.1" << QString() << Outcome::Refused;
    QTest::newRow("unresolvable name") << "no-such-host.invalid"
                                       << "127.0.0.60" << Outcome::Failed;
    QTest::newRow("not an address") << "not an address"
                                    << "127.0.0.60" << Outcome::Failed;
    QTest::newRow("octet out of range") << "999.1.1.1"
                                        << "127.0.0.60" << Outcome::Failed;
}

void DeviceProbeTest::connect_result_codes() {
    QFETCH(QString, host);
    QFETCH(QString, listener);
    QFETCH(Outcome, outcome);
    std::optional<Listener> open;
    if (!listener.isEmpty()) {
        open.emplace(qPrintable(listener), 0);
        QVERIFY(open->ok());
    }
    const std::uint16_t port = open ? open->port() : closed_port();
    const int code = tcp_connect_probe_to_host(host.toStdString(), port, 10ms);
    switch (outcome) {
    case Outcome::Accepted: QCOMPARE(code, 0); break;
#ifdef _WIN32
    // Windows tries a refused SYN again for a while, so a 10 ms wait may end first.
    case Outcome::Refused: QVERIFY2(code == kRefused || code == kTimedOut, qPrintable(QString::number(code))); break;
#else
    case Outcome::Refused: QCOMPARE(code, kRefused); break;
#endif
    case Outcome::Failed: QVERIFY(code != 0); break;
    }
}

void DeviceProbeTest::probe_closes_its_socket() {
    Listener listener("127.0.0.1", 0);
    QVERIFY(listener.ok());
    QCOMPARE(tcp_connect_probe_to_host("127.0.0.1", listener.port(), 10ms), 0);
    const auto accepted = listener.accept_one(2000ms);
    QVERIFY(accepted != nullptr);
    QVERIFY(peer_closed(*accepted));
}

void DeviceProbeTest::connect_that_is_never_answered_times_out_data() {
    QTest::addColumn<int>("timeout_ms");
    QTest::addColumn<int>("at_least_ms");
    QTest::newRow("10 ms") << 10 << 0;
    QTest::newRow("300 ms") << 300 << 250;
}

void DeviceProbeTest::connect_that_is_never_answered_times_out() {
    QFETCH(int, timeout_ms);
    QFETCH(int, at_least_ms);
    Listener full("127.0.0.1", 0, true);
    QVERIFY(full.ok());
#ifdef _WIN32
    if (!full.full()) QSKIP(kQueueNeverFull);
#endif
    QVERIFY(full.full());
    QElapsedTimer timer;
    timer.start();
    const int code = tcp_connect_probe_to_host("127.0.0.1", full.port(), std::chrono::milliseconds(timeout_ms));
    const qint64 waited = timer.elapsed();
    QCOMPARE(code, kTimedOut);
    QVERIFY2(waited >= at_least_ms && waited < timeout_ms + 1500, qPrintable(QString::number(waited)));
}

#ifdef _WIN32
// On Linux tst_route_probe has these rows and the routed ones.
void DeviceProbeTest::route_probe_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<std::optional<std::string>>("local");
    const std::optional<std::string> none;
    QTest::newRow("loopback target") << "127.0.0.1" << std::optional<std::string>("127.0.0.1");
    QTest::newRow("name, never resolved") << "localhost" << none;
    QTest::newRow("short form") << "127.1" << none;
    QTest::newRow("out of range") << "256.0.0.1" << none;
    QTest::newRow("empty target") << "" << none;
}

void DeviceProbeTest::route_probe() {
    QFETCH(QString, target);
    QFETCH(std::optional<std::string>, local);
    const auto found = platform::udp_route_local_address(target.toStdString(), 80);
    QCOMPARE(found.has_value(), local.has_value());
    if (local) QCOMPARE(QString::fromStdString(*found), QString::fromStdString(*local));
}

void DeviceProbeTest::host_name_is_the_socket_layers() {
    char name[256] = {};
    QCOMPARE(gethostname(name, sizeof name), 0);
    const auto got = platform::host_name();
    QVERIFY(got.has_value());
    QVERIFY(!got->empty());
    // Windows' gethostname gives the DNS host name, which has no domain; Wine's passes on
    // the Unix host name, which may carry one.
    const std::string host(name);
    QCOMPARE(*got, host.substr(0, host.find('.')));
}
#endif

QTEST_GUILESS_MAIN(DeviceProbeTest)
#include "tst_device_probe.moc"
