// Sweeps driven by the fake ping and arp (run in a private namespace all the same).
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "discovery/host_probes.h"
#include "discovery/sweep.h"
#include "support/fake_net.h"
#ifndef _WIN32
#include "support/proc_entries.h"
#include "support/run_program.h"
#endif

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool done = false;
    int done_posts = 0;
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
                    ++done_posts;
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

int most_in_flight(const std::vector<FakeNet::Run>& runs) {
    std::vector<std::pair<qint64, int>> edges;
    for (const auto& run : runs) {
        edges.emplace_back(run.start_ns, +1);
        edges.emplace_back(run.end_ns, -1);
    }
    std::sort(edges.begin(), edges.end());
    int in_flight = 0;
    int most = 0;
    for (const auto& [when, step] : edges) most = std::max(most, in_flight += step);
    return most;
}

#ifndef _WIN32
// Every `step`th host number of 198.51.100. from `first` on answers after 5 ms, with an
// ARP entry; gives their addresses.
QStringList add_live_hosts(FakeNet& net, int first, int step) {
    QStringList live;
    QByteArray arp_table;
    for (int host = first; host <= 250; host += step) {
        live << "198.51.100." + QString::number(host);
        net.add_host(live.back(), 5);
        arp_table += "? (" + live.back().toUtf8() +
                     ") at 02:aa:bb:cc:dd:" + QByteArray::number(host, 16).rightJustified(2, '0') + " [ether]\n";
    }
    net.set_arp_output(arp_table);
    return live;
}

// Whether this process may switch to `user`: root, with that user mapped into its user
// namespace (inside one that maps root alone, as netns-run makes for an ordinary user, not).
bool may_become(uint user) {
    if (::geteuid() != 0) return false;
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : map.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3 && user >= fields[0].toUInt() && user - fields[0].toUInt() < fields[2].toUInt())
            return true;
    }
    return false;
}
#endif

// Starts threads as std::thread does until `allowed` have started, then fails as the
// system does when it is out of threads.
discovery::ThreadStarter starts_at_most(int allowed) {
    return [allowed, started = 0](std::function<void()> body) mutable {
        if (started++ >= allowed)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
}

}  // namespace

class SweepTest : public QObject {
    Q_OBJECT
private slots:
    void probes_host_numbers_1_to_254_data();
    void probes_host_numbers_1_to_254();
    void ping_arguments();
    void utility_commands_data();
    void utility_commands();
    void at_most_50_in_flight();
    void lines_in_order_of_finishing();
    void missing_ping_gives_no_lines();
    void option_like_prefix_never_reaches_ping();
    void hung_ping_counts_as_not_answering();
    void low_descriptor_limit_leaves_nothing_behind();
    void low_process_limit_data();
    void low_process_limit();
    void runs_on_the_workers_that_could_start_data();
    void runs_on_the_workers_that_could_start();
    void reachable_neighbours_get_lines_after_pinged_hosts();
    void unreadable_neighbour_table_adds_nothing();
    void waits_for_neighbours_still_resolving();
    void own_line_shows_the_interface_mac();
    void windows_exit_0_without_a_reply_is_no_answer();
};

void SweepTest::probes_host_numbers_1_to_254_data() {
    // The range entry's text, and the prefix whose host numbers reach ping (empty: none do).
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("three octets and a dot") << "198.51.100."
                                            << "198.51.100.";
    QTest::newRow("three octets") << "198.51.100"
                                  << "198.51.100.";
    QTest::newRow("network address, spaces around") << " 198.51.100.0 "
                                                    << "198.51.100.";
    QTest::newRow("network and length") << "198.51.100.0/24"
                                        << "198.51.100.";
    QTest::newRow("leading zero: no address") << "198.51.010."
                                              << "";
    QTest::newRow("empty prefix: bare numbers are no address") << ""
                                                               << "";
    QTest::newRow("Hebrew text: no address") << QString::fromUtf8("רשת.") << "";
}

void SweepTest::probes_host_numbers_1_to_254() {
    QFETCH(QString, base);
    QFETCH(QString, prefix);
    FakeNet net;
    const QString hosts = prefix.isEmpty() ? base : prefix;
    net.add_host(hosts + "7");
    net.add_host(hosts + "254");
    net.add_host(hosts + "0");  // never probed
    net.add_host(hosts + "255");
    net.set_arp_output("? (x) at 02:00:00:00:00:07 [ether] on eth0\n");
    Recorder recorder;
    discovery::run_network_scan(base.toStdString(), recorder.sink());

    QVERIFY(recorder.done);
    QVERIFY(!recorder.line_after_done);
    if (prefix.isEmpty()) {
        QVERIFY(net.runs("ping").empty());
        QVERIFY(recorder.lines.empty());
        return;
    }
    QVERIFY(FakeNet::started_all(pinged_addresses(net), expected_addresses(prefix)));
    QCOMPARE(recorder.lines.size(), std::size_t{2});
    QCOMPARE(net.runs("arp").size(), std::size_t{2});  // only live addresses reach arp
    for (const std::string& line : recorder.lines) {
        QVERIFY(QString::fromStdString(line).startsWith(prefix));
        QVERIFY2(QString::fromStdString(line).contains(" | Network Device"), line.c_str());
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

// Whatever the address text, it is the last argument, whole.
void SweepTest::utility_commands_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("address") << "192.168.1.7";
    QTest::newRow("three parts") << "192.168.11";
    QTest::newRow("bare number") << "7";
    QTest::newRow("space and shell characters") << "a b&c";
}

void SweepTest::utility_commands() {
    QFETCH(QString, address);
    const std::string text = address.toStdString();
#ifdef _WIN32
    const std::vector<std::string> ping = {"ping", "-n", "1", "-w", "60", text};
    const std::vector<std::string> arp = {"arp", "-a", text};
#else
    const std::vector<std::string> ping = {"ping", "-c", "1", "-W", "0.06", "-n", text};
    const std::vector<std::string> arp = {"arp", "-an", text};
#endif
    QVERIFY(discovery::ping_command(text) == ping);
    QVERIFY(discovery::arp_command(text) == arp);
}

void SweepTest::at_most_50_in_flight() {
    FakeNet net;
    // Each ping lasts long enough for the other workers' pings to start meanwhile, or the
    // count would show how fast the system starts processes (slow under Wine), not the pool.
    net.set_dead_delay(std::max(40, FakeNet::sweep_starts_ms() / 10));
    Recorder recorder;
    discovery::run_network_scan("198.51.100.", recorder.sink());
    const auto runs = net.runs("ping");
    QVERIFY(FakeNet::started_all(runs.size(), 254));
    const int most = most_in_flight(runs);
    QVERIFY2(most <= 50, qPrintable(QString::number(most)));
    QVERIFY2(most >= 25, qPrintable(QString::number(most)));  // the pool really runs in parallel
}

void SweepTest::lines_in_order_of_finishing() {
    // .3 and .100 answer only when released, each once the line before it is in, whenever
    // their pings started.
    FakeNet net;
    net.hold_host("198.51.100.3");
    net.add_host("198.51.100.200", 0);
    net.hold_host("198.51.100.100");
    Recorder recorder;
    std::thread sweep([&] { discovery::run_network_scan("198.51.100.", recorder.sink()); });
    const auto lines = [&recorder] {
        std::lock_guard lock(recorder.mutex);
        return recorder.lines.size();
    };
    const bool second = QTest::qWaitFor([&] { return lines() == 1; }, FakeNet::sweep_timeout_ms(20000));
    net.release_host("198.51.100.100");
    const bool third = QTest::qWaitFor([&] { return lines() == 2; }, 20000);
    net.release_host("198.51.100.3");
    sweep.join();
    QVERIFY(second && third);
    QCOMPARE(recorder.lines.size(), std::size_t{3});
    QVERIFY(QString::fromStdString(recorder.lines[0]).startsWith("198.51.100.200 "));
    QVERIFY(QString::fromStdString(recorder.lines[1]).startsWith("198.51.100.100 "));
    QVERIFY(QString::fromStdString(recorder.lines[2]).startsWith("198.51.100.3 "));
}

void SweepTest::missing_ping_gives_no_lines() {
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

void SweepTest::hung_ping_counts_as_not_answering() {
    FakeNet net;
    net.add_host("198.51.100.9");
    net.hang_ping("198.51.100.7");
    net.hang_ping("198.51.100.8");
    Recorder recorder;
    discovery::SweepSetup setup;
    // Long enough for a ping that does end, however slowly the system starts it: on a busy
    // two-core machine one of 50 children in flight has taken over 500 ms from start to end.
    setup.child_time_limit = std::chrono::milliseconds(std::max(5000, FakeNet::sweep_starts_ms() / 2));
    discovery::run_network_scan("198.51.100.", recorder.sink(), setup);
    QCOMPARE(recorder.done_posts, 1);
    QCOMPARE(recorder.lines.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(recorder.lines[0]).startsWith("198.51.100.9 "));
    const auto finished = net.runs("ping");  // a ping logs its run when it ends
    QVERIFY(FakeNet::started_all(finished.size(), 252));
}

void SweepTest::low_descriptor_limit_leaves_nothing_behind() {
#ifdef _WIN32
    QSKIP("a limit on open descriptors (RLIMIT_NOFILE) is POSIX's; Windows has none to lower");
#else
    FakeNet net;
    const QStringList live = add_live_hosts(net, 5, 15);
    net.set_dead_delay(5);
    const QList<int> descriptors = entries_of("/proc/self/fd");
    const QList<int> threads = entries_of("/proc/self/task");

    // A few free descriptors for 50 workers that each want some: pipes, pidfds, sockets and
    // the children's own start-up fail here and there. The limit bounds the numbers, and
    // open ones may lie above it (inherited from the shell, say).
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 0;
    for (int free = 0; free < 12; ++low.rlim_cur) free += descriptors.contains(static_cast<int>(low.rlim_cur)) ? 0 : 1;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    Recorder recorder;
    discovery::run_network_scan("198.51.100.", recorder.sink());
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    QCOMPARE(recorder.done_posts, 1);
    QCOMPARE(entries_of("/proc/self/fd"), descriptors);
    QCOMPARE(entries_of("/proc/self/task"), threads);
    errno = 0;
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);  // no child at all, running or unreaped
    QCOMPARE(errno, ECHILD);
    // Lines that fell back to "Unknown" or "Network Device" are expected; any line is of a
    // live host.
    for (const std::string& line : recorder.lines)
        QVERIFY(live.contains(QString::fromStdString(line).section(' ', 0, 0)));
#endif
}

void SweepTest::low_process_limit_data() {
    QTest::addColumn<int>("processes");  // the limit: the helper's threads and children
    QTest::addColumn<bool>("all_listed");
    // A few threads and room for their children: every live host is listed with its MAC.
    QTest::newRow("limit of 8") << 8 << true;
    // The helper and one worker: no child can ever start. Each refused start used to be
    // tried again for the child's whole 30 s, host number after host number; now the sweep
    // gives up after about a second of refusals and ends (well within run_program's limit).
    QTest::newRow("no room for any child") << 2 << false;
}

void SweepTest::low_process_limit() {
#ifdef _WIN32
    QSKIP("a limit on a user's processes (RLIMIT_NPROC) is POSIX's; Windows has none to lower");
#else
    QFETCH(int, processes);
    QFETCH(bool, all_listed);
    // Root ignores RLIMIT_NPROC, so the sweep runs as a user of its own, from a helper
    // program and fakes copied where that user may run them. Its limit lets the helper
    // start a few threads and no more: a pool that kept them all would leave no room for
    // a single ping.
    FakeNet net;
    QStringList live = add_live_hosts(net, 3, 27);
    net.set_dead_delay(2);
    QVERIFY(QFile::setPermissions(net.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                  QFileDevice::ExeOther));
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QFileDevice::Permissions runnable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(bin.path(), runnable));
    for (const QString& program :
         {QString(CORVANE_SWEEP_UNDER_LIMIT), QString(CORVANE_FAKE_BIN "/ping"), QString(CORVANE_FAKE_BIN "/arp")}) {
        const QString copy = bin.filePath(QFileInfo(program).fileName());
        QVERIFY(QFile::copy(program, copy));
        QVERIFY(QFile::setPermissions(copy, runnable));
    }
    // A user no process runs as, so that the limit counts only the helper's own.
    QList<uint> in_use;
    for (const QFileInfo& process : QDir("/proc").entryInfoList({"[0-9]*"}, QDir::Dirs))
        in_use << QFileInfo(process.filePath()).ownerId();
    uint user = 50000 + static_cast<uint>(::getpid()) % 10000;
    while (in_use.contains(user)) ++user;
    if (!may_become(user))
        QSKIP("needs real root: the sweep runs as a user of its own, whom a user namespace cannot switch to");
    const QString id = QString::number(user);
    QStringList command = {"prlimit",
                           "--nproc=" + QString::number(processes),
                           "--",
                           "setpriv",
                           "--reuid=" + id,
                           "--regid=" + id,
                           "--clear-groups",
                           "--",
                           "env",
                           "PATH=" + bin.path()};
    // That user may not read the sanitizers' suppression files where the clone lives (a home
    // folder of mode 0700): it gets copies it can read.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        QString options = qEnvironmentVariable(name);
        static const QRegularExpression suppressions(QStringLiteral("suppressions=([^:]+)"));
        const QRegularExpressionMatch match = suppressions.match(options);
        if (!match.hasMatch()) continue;
        const QString copy = bin.filePath(QString::fromLatin1(name) + QStringLiteral(".supp"));
        QVERIFY2(QFile::copy(match.captured(1), copy), qPrintable(match.captured(1)));
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        options.replace(match.capturedStart(1), match.capturedLength(1), copy);
        command << QString::fromLatin1(name) + '=' + options;
    }
    command << bin.filePath(QFileInfo(CORVANE_SWEEP_UNDER_LIMIT).fileName()) << "198.51.100.";
    const ProgramRun run = run_program(command, 60000);
    QVERIFY2(run.succeeded(), run.err.constData());

    QStringList listed;
    QStringList lines = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.count("done"), 1);
    QCOMPARE(lines.takeLast(), "done");
    for (const QString& line : lines) {
        listed << line.section(' ', 0, 0);
        QVERIFY2(line.contains(" | 02:AA:BB:CC:DD:"), qPrintable(line));  // arp could start too
    }
    if (!all_listed) {
        QCOMPARE(listed, QStringList{});
        QCOMPARE(pinged_addresses(net).size(), 0);
        return;
    }
    listed.sort();
    live.sort();
    QCOMPARE(listed, live);
    QCOMPARE(pinged_addresses(net).size(), 254);
#endif
}

void SweepTest::runs_on_the_workers_that_could_start_data() {
    QTest::addColumn<int>("threads_the_system_gives");
    QTest::newRow("none: the sweep ends at once") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("some") << 7;
    QTest::newRow("all but one") << 49;
    QTest::newRow("all fifty") << 50;
}

void SweepTest::runs_on_the_workers_that_could_start() {
    QFETCH(int, threads_the_system_gives);
    FakeNet net;
    net.add_host("198.51.100.9");
    net.set_dead_delay(threads_the_system_gives > 1 ? 20 : 0);
    Recorder recorder;
    discovery::SweepSetup setup;
    setup.start_worker = starts_at_most(threads_the_system_gives);
    discovery::run_network_scan("198.51.100.", recorder.sink(), setup);

    QCOMPARE(recorder.done_posts, 1);  // the button always comes back, once
    QVERIFY(!recorder.line_after_done);
    const auto runs = net.runs("ping");
    if (threads_the_system_gives == 0) {
        QVERIFY(runs.empty());
        QVERIFY(recorder.lines.empty());
        return;
    }
    QVERIFY(FakeNet::started_all(runs.size(), 254));
    QCOMPARE(recorder.lines.size(), std::size_t{1});
    const int most = most_in_flight(runs);
    QVERIFY2(most <= threads_the_system_gives, qPrintable(QString::number(most)));
}

namespace {

using State = platform::NeighbourState;

QString line_of(const QString& address, const QString& mac, const QString& device) {
    return address.leftJustified(18) + " | " + mac.leftJustified(20) + " | " + device;
}

}  // namespace

void SweepTest::reachable_neighbours_get_lines_after_pinged_hosts() {
    FakeNet net;
    net.add_host("198.51.100.9");
    net.set_arp_output("? (198.51.100.9) at 02:aa:bb:cc:dd:09 [ether] on eth0\n");
    Recorder recorder;
    discovery::SweepSetup setup;
    setup.neighbours = [] {
        return std::optional<std::vector<platform::Neighbour>>({
            {"198.51.100.9", "02:AA:BB:CC:DD:09", State::reachable},  // has its ping line already
            {"198.51.100.20", "02:AA:BB:CC:DD:14", State::reachable},
            {"198.51.100.21", "02:AA:BB:CC:DD:15", State::stale},
            {"198.51.100.22", "02:AA:BB:CC:DD:16", State::delay},
            {"198.51.100.23", "02:AA:BB:CC:DD:17", State::failed},
            {"198.51.100.24", "02:AA:BB:CC:DD:18", State::permanent},
            {"198.51.100.25", "", State::reachable},  // no MAC
            {"198.51.100.254", "02:AA:BB:CC:DD:FE", State::reachable},
            {"198.51.100.0", "02:AA:BB:CC:DD:00", State::reachable},  // never a host number
            {"198.51.100.255", "02:AA:BB:CC:DD:FF", State::reachable},
            {"198.51.10.20", "02:AA:BB:CC:DD:20", State::reachable},  // another prefix
            {"203.0.113.20", "02:AA:BB:CC:DD:21", State::reachable},
        });
    };
    setup.neighbour_settle_time = std::chrono::milliseconds(0);
    discovery::run_network_scan("198.51.100.0/24", recorder.sink(), setup);

    QCOMPARE(recorder.done_posts, 1);
    QVERIFY(!recorder.line_after_done);
    QStringList lines;
    for (const std::string& line : recorder.lines) lines << QString::fromStdString(line);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], line_of("198.51.100.9", "02:AA:BB:CC:DD:09", "Network Device"));
    const QStringList from_the_table = QStringList{lines[1], lines[2]};
    QVERIFY(from_the_table.contains(line_of("198.51.100.20", "02:AA:BB:CC:DD:14", "Network Device (no ping)")));
    QVERIFY(from_the_table.contains(line_of("198.51.100.254", "02:AA:BB:CC:DD:FE", "Network Device (no ping)")));
    QCOMPARE(net.runs("arp").size(), std::size_t{1});  // the table's MAC is taken as it is
}

void SweepTest::unreadable_neighbour_table_adds_nothing() {
    FakeNet net;
    net.add_host("198.51.100.9");
    Recorder recorder;
    discovery::SweepSetup setup;
    int reads = 0;
    setup.neighbours = [&reads] {
        ++reads;
        return std::optional<std::vector<platform::Neighbour>>();
    };
    discovery::run_network_scan("198.51.100.", recorder.sink(), setup);
    QCOMPARE(reads, 1);
    QCOMPARE(recorder.done_posts, 1);
    QCOMPARE(recorder.lines.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(recorder.lines[0]).startsWith("198.51.100.9 "));
}

void SweepTest::waits_for_neighbours_still_resolving() {
    // .30 resolves on the table's third reading; .31 (a dead address) and .32 (a host
    // being probed) never do. A prefix that is no /24 reads no table at all.
    FakeNet net;
    Recorder recorder;
    discovery::SweepSetup setup;
    int reads = 0;
    setup.neighbours = [&reads] {
        ++reads;
        return std::optional<std::vector<platform::Neighbour>>({
            {"198.51.100.30", reads < 3 ? "" : "02:AA:BB:CC:DD:1E", reads < 3 ? State::incomplete : State::reachable},
            {"198.51.100.31", "", State::incomplete},
            {"198.51.100.32", "02:AA:BB:CC:DD:20", State::probe},
        });
    };
    setup.neighbour_settle_time = std::chrono::seconds(2);
    discovery::run_network_scan("198.51.100.", recorder.sink(), setup);
    QVERIFY2(reads > 3, qPrintable(QString::number(reads)));  // read again until the settle time ran out
    QCOMPARE(recorder.done_posts, 1);
    QCOMPARE(recorder.lines.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(recorder.lines[0]),
             line_of("198.51.100.30", "02:AA:BB:CC:DD:1E", "Network Device (no ping)"));

    reads = 0;
    Recorder other;
    discovery::run_network_scan("198.51.100.30", other.sink(), setup);
    QCOMPARE(reads, 0);
    QVERIFY(other.lines.empty());
}

void SweepTest::own_line_shows_the_interface_mac() {
    FakeNet net;
    net.add_host("198.51.100.2");
    net.add_host("198.51.100.9");
    net.set_arp_output("? (198.51.100.9) at 02:aa:bb:cc:dd:09 [ether] on eth0\n");
    Recorder recorder;
    discovery::SweepSetup setup;
    setup.local_macs = [] {
        return std::vector<platform::LocalAddress>{{"198.51.100.2", "02:00:C6:33:64:02"}, {"127.0.0.1", "x"}};
    };
    setup.neighbours = [] { return std::optional<std::vector<platform::Neighbour>>(std::in_place); };
    discovery::run_network_scan("198.51.100.", recorder.sink(), setup);
    QStringList lines;
    for (const std::string& line : recorder.lines) lines << QString::fromStdString(line);
    lines.sort();
    QCOMPARE(lines, QStringList({line_of("198.51.100.2", "02:00:C6:33:64:02", "Network Device"),
                                 line_of("198.51.100.9", "02:AA:BB:CC:DD:09", "Network Device")}));
    const auto arp_runs = net.runs("arp");
    QCOMPARE(arp_runs.size(), std::size_t{1});
    QCOMPARE(arp_runs[0].args.last(), "198.51.100.9");
}

void SweepTest::windows_exit_0_without_a_reply_is_no_answer() {
#ifndef _WIN32
    QSKIP("iputils' ping exits 1 when no reply came; its exit status alone decides");
#else
    FakeNet net;
    net.add_host("198.51.100.9");
    net.add_unreachable("198.51.100.10");
    Recorder recorder;
    discovery::run_network_scan("198.51.100.", recorder.sink());
    QCOMPARE(recorder.lines.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(recorder.lines[0]).startsWith("198.51.100.9 "));
    QVERIFY(FakeNet::started_all(net.runs("ping").size(), 254));
#endif
}

QTEST_GUILESS_MAIN(SweepTest)
#include "tst_sweep.moc"
