// The test lab itself: hosts answer, MACs reach the pc's neighbour table, listeners accept,
// dropping hosts time out rather than refuse, and nothing outlives a lab.
#include "lab/lab_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <functional>
#include <memory>

using corvane_lab::Lab;

namespace {

// Refused means that the host answered with a reset, TimedOut that nothing came back. The tests
// must tell these apart to know a dropping host from a closed port.
enum class Connect { Accepted, Refused, TimedOut, Other };

// A TCP connect from NODE with bash's /dev/tcp, bounded by timeout(1).
Connect connect_from(const Lab& lab, const QString& node, const QString& address, int port) {
    // Bash hands the words after the -c script to it as $0 and $1, so address and port need no
    // quoting inside the script. The shell ends right after connecting, which closes the
    // connection.
    const ProgramRun r =
        lab.exec(node, {QStringLiteral("timeout"), QStringLiteral("2"), QStringLiteral("bash"), QStringLiteral("-c"),
                        QStringLiteral("exec 3<>/dev/tcp/$0/$1"), address, QString::number(port)});
    if (r.exit_code == 0) return Connect::Accepted;
    // timeout(1) exits with 124 when it had to stop the command itself. Any other failure is
    // bash's own, and only its message tells a refusal from, say, a missing route.
    if (r.exit_code == 124) return Connect::TimedOut;
    if (r.exit_code == 1 && r.err.contains("refused")) return Connect::Refused;
    qWarning("connect from %s: exit %d: %s", qPrintable(node), r.exit_code, r.err.constData());
    return Connect::Other;
}

// Network namespaces that some process still lives in.
QSet<QString> live_namespaces() {
    QSet<QString> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) continue;
        // The link text is "net:[N]", which Qt returns as an absolute path below /proc/PID/ns.
        // Taking the file name restores the form that Lab::Node::netns has, so the two sets can be
        // compared. A process that ended since the listing gives an empty target and is passed
        // over.
        const QString link = QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(entry));
        if (!link.isEmpty()) found.insert(QFileInfo(link).fileName());
    }
    return found;
}

// Interfaces of this process's own namespace.
QStringList own_interfaces() {
    QFile dev(QStringLiteral("/proc/net/dev"));
    QStringList names;
    if (!dev.open(QIODevice::ReadOnly)) return names;
    // The two heading lines of this file contain no colon, so they drop out here. A line such as "
    // lo: 1234 ..." yields "lo".
    for (const QByteArray& line : dev.readAll().split('\n'))
        if (line.contains(':')) names << QString::fromUtf8(line.left(line.indexOf(':')).trimmed());
    return names;
}

// A zombie has ended; only its parent has not collected it yet.
bool process_runs(const QByteArray& pid) {
    // The command name in the second field may itself hold spaces or parentheses, so the state is
    // looked up after the last ')'. In "42 (sleep) S 1", two characters on from it is 'S'. A file
    // that cannot be opened counts as a process that has ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromUtf8(pid)));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    return !line.mid(line.lastIndexOf(')') + 2, 1).startsWith('Z');
}

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0.
// Events are not processed between tries: the condition must look at outside state, not wait for a
// Qt signal.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qSleep(50);
    }
    return true;
}

// The lab must work on a minimal Debian, which lacks netbase's files (so `ip` knows no
// protocol or service names): this process and the lab it starts see them empty, through
// a mount namespace of their own. The real files are never touched.
bool hide_netbase_files(const QString& empty_file) {
    QFile(empty_file).open(QIODevice::WriteOnly);
    // A new mount namespace starts as a copy whose mounts may still propagate to the original.
    // Making the whole tree private first keeps the bind mounts below from showing up in the rest
    // of the system.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    for (const char* file : {"/etc/protocols", "/etc/services", "/etc/rpc", "/etc/ethertypes"}) {
        // A bind mount needs an existing target. A file that is missing is already in the state
        // wanted, so it is skipped and not counted as a failure.
        if (QFile::exists(QString::fromUtf8(file)) &&
            ::mount(qPrintable(empty_file), file, nullptr, MS_BIND, nullptr) != 0)
            return false;
    }
    return true;
}

}  // namespace

// Lets QTest carry the enum in a data column and hand it back through QFETCH in tcp_connect.
Q_DECLARE_METATYPE(Connect)

class LabTest : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;
    // Shared by the tests that only look at hosts. Those that tear a lab down or expect it to fail
    // make their own, so the order of the tests does not matter to this one.
    std::unique_ptr<Lab> lab;

private slots:
    void initTestCase() {
        // Has to come before the lab is made, since child processes inherit the mount namespace at
        // their start. Failing here only warns: the lab is then tested with the real files
        // visible.
        if (!hide_netbase_files(scratch.filePath(QStringLiteral("empty"))))
            qWarning("netbase's files stay visible: no private mount namespace here");
        lab = std::make_unique<Lab>(
            QStringList{
                QStringLiteral("web=198.51.100.10,tcp=80+443"),
                QStringLiteral("cam=198.51.100.11,mac=02:11:22:33:44:55,tcp=554"),
                QStringLiteral("mute=198.51.100.20,drop"),
                QStringLiteral("quiet=198.51.100.21,noping"),
                QStringLiteral("half=198.51.100.22,tcp=22+80,drop=22"),
                QStringLiteral("firewall=198.51.100.23,noecho"),
                QStringLiteral("late=198.51.100.24,slow=300"),
                QStringLiteral("gone=198.51.100.25,departed"),
            },
            QStringLiteral("selftest"));
        // A skip or failure in initTestCase keeps QTest from running the test functions, so they
        // can use the pointer without checking it.
        CORVANE_LAB_REQUIRE(*lab);
    }

    void hosts_answer_ping_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("answers");
        QTest::newRow("gateway") << "198.51.100.1" << true;
        QTest::newRow("host with listeners") << "198.51.100.10" << true;
        QTest::newRow("host with its own MAC") << "198.51.100.11" << true;
        QTest::newRow("host dropping TCP") << "198.51.100.20" << true;
        QTest::newRow("host dropping one port") << "198.51.100.22" << true;
        QTest::newRow("host ignoring echo") << "198.51.100.21" << false;
        QTest::newRow("host dropping echo with nftables") << "198.51.100.23" << false;
        QTest::newRow("late host, within the wait") << "198.51.100.24" << true;
        QTest::newRow("host that has left") << "198.51.100.25" << false;
        QTest::newRow("no host") << "198.51.100.99" << false;
    }
    void hosts_answer_ping() {
        QFETCH(QString, address);
        QFETCH(bool, answers);
        // The wait of one second leaves room for the late host's 300 ms. With -n, ping does no
        // reverse name lookup that could slow the run.
        const ProgramRun r = lab->exec(QStringLiteral("pc"), {"ping", "-n", "-c1", "-W1", address});
        // Without this check, a run cut off by exec's own timeout could pass for a host that does
        // not answer.
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code == 0, answers);
    }

    void mac_in_neighbour_table_after_ping_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mac");
        QTest::newRow("default MAC") << "198.51.100.10"
                                     << "02:00:c6:33:64:0a";
        QTest::newRow("chosen MAC") << "198.51.100.11"
                                    << "02:11:22:33:44:55";
        QTest::newRow("gateway") << "198.51.100.1"
                                 << "02:00:c6:33:64:01";
    }
    void mac_in_neighbour_table_after_ping() {
        QFETCH(QString, address);
        QFETCH(QString, mac);
        // The ping makes the kernel resolve the address; arp afterwards only reads the table.
        QCOMPARE(lab->exec(QStringLiteral("pc"), {"ping", "-n", "-c1", "-W1", address}).exit_code, 0);
        // As the program finds it: arp lives in /usr/sbin, off an ordinary user's search path.
        QString arp_program = QStandardPaths::findExecutable(QStringLiteral("arp"));
        if (arp_program.isEmpty())
            arp_program = QStandardPaths::findExecutable(QStringLiteral("arp"), {"/usr/sbin", "/sbin"});
        QVERIFY2(!arp_program.isEmpty(), "net-tools' arp is not installed");
        const ProgramRun arp = lab->exec(QStringLiteral("pc"), {arp_program, "-an", address});
        QCOMPARE(arp.exit_code, 0);
        QVERIFY2(arp.out.contains(("(" + address + ") at " + mac).toUtf8()), arp.out.constData());
    }

    // The late host answers only after its delay; the firewalled one still answers ARP; the
    // one that has left is in the pc's table, no longer REACHABLE.
    void what_the_pc_sees_of_hosts_that_do_not_answer_at_once() {
        // The wait of 100 ms is shorter than this host's delay of 300 ms. The same host passes in
        // hosts_answer_ping, where the wait is a second.
        QVERIFY(lab->exec(QStringLiteral("pc"), {"ping", "-n", "-c1", "-W0.1", "198.51.100.24"}).exit_code != 0);
        // This ping fails but still triggers the ARP exchange that the next check reads. REACHABLE
        // is a state that ages, so look at the table right afterwards. The last octet, 23, is 17
        // in hex.
        QVERIFY(lab->exec(QStringLiteral("pc"), {"ping", "-n", "-c1", "-W0.1", "198.51.100.23"}).exit_code != 0);
        const ProgramRun firewalled = lab->exec(QStringLiteral("pc"), {"ip", "neigh", "show", "198.51.100.23"});
        QVERIFY2(firewalled.out.contains("lladdr 02:00:c6:33:64:17 REACHABLE"), firewalled.out.constData());
        const ProgramRun gone = lab->exec(QStringLiteral("pc"), {"ip", "neigh", "show", "198.51.100.25"});
        // Proves that an entry exists; with empty output, the check for a missing REACHABLE would
        // pass for nothing.
        QVERIFY2(gone.out.startsWith("198.51.100.25 "), gone.out.constData());
        QVERIFY2(!gone.out.contains("REACHABLE"), gone.out.constData());
    }

    void tcp_connect_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<Connect>("expected");
        QTest::newRow("listening port") << "198.51.100.10" << 80 << Connect::Accepted;
        QTest::newRow("second listening port") << "198.51.100.10" << 443 << Connect::Accepted;
        QTest::newRow("closed port") << "198.51.100.10" << 22 << Connect::Refused;
        QTest::newRow("other host") << "198.51.100.11" << 554 << Connect::Accepted;
        QTest::newRow("dropping host") << "198.51.100.20" << 80 << Connect::TimedOut;
        // The host was given a listener on port 22 as well, so the row shows that the drop rule
        // wins over an open port.
        QTest::newRow("dropped port") << "198.51.100.22" << 22 << Connect::TimedOut;
        QTest::newRow("port beside a dropped one") << "198.51.100.22" << 80 << Connect::Accepted;
    }
    void tcp_connect() {
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(Connect, expected);
        QCOMPARE(connect_from(*lab, QStringLiteral("pc"), address, port), expected);
    }

    // With "caller" the test's own namespace is the pc, and is given back as it was.
    void caller_namespace_is_the_pc() {
        // The lab will add an interface to this very namespace, so anything but a lone loopback
        // means that it is not one set aside for the test.
        if (own_interfaces() != QStringList{QStringLiteral("lo")})
            QSKIP("needs a loopback-only namespace of its own (run under netns-run)");
        {
            // The inner block ends the lab before the last comparison, which checks what its
            // teardown left behind.
            Lab own({QStringLiteral("pc=203.0.113.2/24,caller"), QStringLiteral("srv=203.0.113.10,tcp=8080")},
                    QStringLiteral("caller"));
            CORVANE_LAB_REQUIRE(own);
            // Loopback and the pc's link to the lab.
            QCOMPARE(own_interfaces().size(), 2);

            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(8080);
            ::inet_pton(AF_INET, "203.0.113.10", &to.sin_addr);
            // Connects from the test process itself, without exec(). The result is compared only
            // after the close, because a failing QCOMPARE returns at once and would leave the
            // socket open.
            const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ::close(fd);
            QCOMPARE(connected, 0);
            QCOMPARE(run_program({"ping", "-n", "-c1", "-W1", "203.0.113.10"}).exit_code, 0);
        }
        QCOMPARE(own_interfaces(), QStringList{QStringLiteral("lo")});
    }

    void down_leaves_no_namespace() {
        // Repeats addresses of the shared lab, which is still up; each lab's namespaces keep them
        // apart.
        Lab temp({QStringLiteral("a=198.51.100.10,tcp=80"), QStringLiteral("b=198.51.100.11,drop,slow=50")},
                 QStringLiteral("down"));
        CORVANE_LAB_REQUIRE(temp);
        const QList<Lab::Node> nodes = temp.nodes();
        QCOMPARE(nodes.size(), 4);  // gw, pc, a, b
        QSet<QString> labNamespaces;
        for (const Lab::Node& n : nodes) labNamespaces.insert(n.netns);
        // Checks that all of them are live first. Otherwise wrong names would also satisfy the
        // later check that none is left.
        QVERIFY(live_namespaces().contains(labNamespaces));
        QFile listenerPid(temp.state_dir() + QStringLiteral("/listener.pid"));
        QVERIFY(listenerPid.open(QIODevice::ReadOnly));
        // The PID is the first word of the file. It is read now because the state directory goes
        // away with the lab.
        const QByteArray listener = listenerPid.readAll().split(' ').value(0);
        QFile echoPid(temp.state_dir() + QStringLiteral("/echo.pid"));
        QVERIFY(echoPid.open(QIODevice::ReadOnly));
        const QByteArray echo = echoPid.readAll().split(' ').value(0);
        QVERIFY(process_runs(echo));
        // Something left running in a node goes with the lab.
        QProcess straggler;
        straggler.start(Lab::program(), temp.arguments(QStringLiteral("a"), {"sleep", "60"}));
        QVERIFY(straggler.waitForStarted());

        // Called by hand to check its result; the destructor, which calls it again, ignores what
        // it returns.
        QVERIFY(temp.down());
        QVERIFY(!live_namespaces().intersects(labNamespaces));
        QVERIFY(!QFileInfo::exists(temp.state_dir()));
        QVERIFY(!process_runs(listener));
        QVERIFY(!process_runs(echo));
        QVERIFY(straggler.waitForFinished(5000));
        // Left alone, sleep would end normally after 60 seconds. A crash exit within five shows
        // that a signal ended it.
        QCOMPARE(straggler.exitStatus(), QProcess::CrashExit);
    }

    void owner_death_tears_down() {
        QProcess owner;
        owner.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        // Needed before processId() is read: it is 0 until the process has started, and Lab takes
        // 0 to mean the test process itself.
        QVERIFY(owner.waitForStarted());
        Lab temp({QStringLiteral("a=198.51.100.10,tcp=80")}, QStringLiteral("owner"), owner.processId());
        CORVANE_LAB_REQUIRE(temp);
        QSet<QString> labNamespaces;
        for (const Lab::Node& n : temp.nodes()) labNamespaces.insert(n.netns);
        // The gateway, the pc and a, each in a namespace of its own.
        QCOMPARE(labNamespaces.size(), 3);

        owner.kill();
        // Also collects the killed child, so that its PID does not linger as a zombie.
        QVERIFY(owner.waitForFinished(5000));
        // Nothing here calls down(): the reaper has to notice the death by itself, hence the
        // generous limit. The namespaces are then checked just once, so this counts on their being
        // gone by the time the directory is.
        QVERIFY(wait_until([&] { return !QFileInfo::exists(temp.state_dir()); }, 15000));
        QVERIFY(!live_namespaces().intersects(labNamespaces));
    }

    void bad_node_words_leave_nothing_data() {
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("address twice") << QStringList{"a=198.51.100.10", "b=198.51.100.10"};
        // Five octets where a MAC has six.
        QTest::newRow("bad MAC") << QStringList{"a=198.51.100.10,mac=02:00:00:00:00"};
        QTest::newRow("caller on a host") << QStringList{"a=198.51.100.10,caller"};
        QTest::newRow("slow without a delay") << QStringList{"a=198.51.100.10,slow="};
        QTest::newRow("noecho on the pc") << QStringList{"pc=198.51.100.2/24,noecho"};
        QTest::newRow("the gateway departing") << QStringList{"gw=198.51.100.1,departed"};
    }
    void bad_node_words_leave_nothing() {
        QFETCH(QStringList, nodes);
        Lab bad(nodes, QStringLiteral("bad"));
        // CORVANE_LAB_REQUIRE is left out because failure is the expected result. It must be
        // Failed, not Unavailable: lab.sh has to reject the words with a status other than 77,
        // which would mean that no lab can be made here.
        QCOMPARE(bad.state(), Lab::State::Failed);
        QVERIFY(!bad.error().isEmpty());
        QVERIFY(!QFileInfo::exists(bad.state_dir()));
    }

    // Runs the shared lab's teardown after the last test and leaves the pointer null, so the
    // destructor of the test object does not repeat it.
    void cleanupTestCase() { lab.reset(); }
};

QTEST_GUILESS_MAIN(LabTest)
#include "tst_lab.moc"
