// The names that hosts of a LAN give for themselves, asked by the name service from the
// pc of a test lab: Samba's nmbd answers NetBIOS in one host, avahi-daemon (on a D-Bus of
// its own) answers mDNS in another, a third answers neither, and a small fake of our own
// answers with hostile replies. Each daemon runs only inside its host's namespace, with
// its files in a temporary folder, and goes with the lab.
#include "lab/lab_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "discovery/name_service.h"

using corvane_lab::Lab;

namespace {

constexpr auto kSamba = "198.51.100.10";
constexpr auto kAvahi = "198.51.100.11";
constexpr auto kMute = "198.51.100.12";
constexpr auto kHostile = "198.51.100.13";
constexpr auto kSpoof = "198.51.100.14";  // a second address of the hostile host
constexpr auto kJunkThenGood = "198.51.100.15";
constexpr auto kJunkSpoof = "198.51.100.16";

bool write_file(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// A daemon of the lab, started with posix_spawn as run_program starts its programs (a
// ThreadSanitizer build cannot start threads after QProcess has forked), writing both of
// its streams into a log file.
struct Daemon {
    QString name;
    QString log;
    pid_t pid = -1;

    QByteArray output() const {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool running() { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
    // Waits for `marker` in its output.
    bool wait_for(const QByteArray& marker, int timeout_ms) {
        QDeadlineTimer deadline(timeout_ms);
        while (!deadline.hasExpired()) {
            if (output().contains(marker)) return true;
            if (!running()) return false;
            QTest::qWait(50);
        }
        return false;
    }
    // Reaps it once it has ended, within `timeout_ms`.
    bool ended(int timeout_ms) {
        QDeadlineTimer deadline(timeout_ms);
        while (!deadline.hasExpired()) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
            QTest::qWait(50);
        }
        return false;
    }
};

pid_t spawn(const QStringList& argv, const QString& log) {
    std::vector<std::string> storage;
    for (const QString& a : argv) storage.push_back(a.toStdString());
    std::vector<char*> args;
    for (std::string& a : storage) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Processes of this machine whose command line holds `text`.
int processes_holding(const QString& text) {
    int found = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric || entry.toLongLong() == QCoreApplication::applicationPid()) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8())) ++found;
    }
    return found;
}

}  // namespace

class LanNamesTest : public QObject {
    Q_OBJECT
private slots:
    void names_from_the_lan();
};

void LanNamesTest::names_from_the_lan() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path();
    {
        const QString own_netns = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
        const QString first_netns = QFile::symLinkTarget(QStringLiteral("/proc/1/ns/net"));
        QVERIFY2(own_netns != first_netns, "runs in a namespace of its own (NETNS)");
    }
    const bool have_samba = QFile::exists(QStringLiteral("/usr/sbin/nmbd"));
    const bool have_avahi = QFile::exists(QStringLiteral("/usr/sbin/avahi-daemon")) &&
                            QFile::exists(QStringLiteral("/usr/bin/dbus-daemon"));
    // scripts/install-deps.sh installs them only where no service starts on its own (or with
    // CORVANE_LAB_DAEMONS=1): elsewhere they would serve the machine's own network at once.
    // Under CI a machine of that kind fails this test rather than skip it quietly.
    const bool daemons_expected =
        qgetenv("CORVANE_LAB_DAEMONS") == "1" || (!QFile::exists(QStringLiteral("/run/systemd/system")) &&
                                                  QFile::exists(QStringLiteral("/usr/sbin/policy-rc.d")));
    if ((!have_samba || !have_avahi) && corvane_lab::under_ci() && daemons_expected)
        QFAIL("nmbd, avahi-daemon and dbus-daemon come from scripts/install-deps.sh");

    Lab lab({"pc=198.51.100.2/24,caller", "gw=none", QStringLiteral("smb=%1").arg(kSamba),
             QStringLiteral("mac=%1").arg(kAvahi), QStringLiteral("mute=%1").arg(kMute),
             QStringLiteral("evil=%1").arg(kHostile), QStringLiteral("junk=%1").arg(kJunkThenGood)},
            QStringLiteral("names"));
    CORVANE_LAB_REQUIRE(lab);
    QCOMPARE(lab.exec("evil", {"ip", "addr", "add", QString(kSpoof) + "/24", "dev", "eth0"}).exit_code, 0);
    QCOMPARE(lab.exec("junk", {"ip", "addr", "add", QString(kJunkSpoof) + "/24", "dev", "eth0"}).exit_code, 0);

    std::deque<Daemon> daemons;  // references to its elements stay good
    const auto start = [&](const QString& name, const QString& node, const QStringList& command) -> Daemon& {
        Daemon& daemon = daemons.emplace_back();
        daemon.name = name;
        daemon.log = QStringLiteral("%1/%2-%3.log").arg(d, name, node);
        daemon.pid = spawn(QStringList{Lab::program()} + lab.arguments(node, command), daemon.log);
        return daemon;
    };

    // Samba's nmbd, all its files in the folder, on the host's one address.
    if (have_samba) {
        for (const char* sub : {"lock", "state", "cache", "pid", "private", "ncalrpc", "binddns"})
            QVERIFY(QDir(d).mkpath(sub));
        QVERIFY(write_file(d + "/smb.conf", QStringLiteral("[global]\n"
                                                           "netbios name = CORVANE-SMB\n"
                                                           "workgroup = LABGROUP\n"
                                                           "interfaces = %2/24\n"
                                                           "bind interfaces only = yes\n"
                                                           "lock directory = %1/lock\n"
                                                           "state directory = %1/state\n"
                                                           "cache directory = %1/cache\n"
                                                           "pid directory = %1/pid\n"
                                                           "private dir = %1/private\n"
                                                           "ncalrpc dir = %1/ncalrpc\n"
                                                           "binddns dir = %1/binddns\n"
                                                           "log file = %1/nmbd.log\n"
                                                           "wins support = no\n"
                                                           "dns proxy = no\n"
                                                           "local master = no\n")
                                                .arg(d, kSamba)));
        start("nmbd", "smb",
              {"nmbd", "--foreground", "--no-process-group", "--debug-stdout", "--configfile=" + d + "/smb.conf"});
    }
    // avahi-daemon on a system bus of its own, with /run (where it keeps its PID file and
    // socket, by a path built in) a folder of its own in a mount namespace of its own.
    if (have_avahi) {
        QVERIFY(write_file(d + "/dbus.conf",
                           QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                                          "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                                          "busconfig.dtd\">\n"
                                          "<busconfig><type>system</type><listen>unix:path=%1/bus</listen>"
                                          "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                                          "<allow own=\"*\"/><allow send_destination=\"*\"/>"
                                          "<allow receive_sender=\"*\"/></policy></busconfig>\n")
                               .arg(d)));
        QVERIFY(
            write_file(d + "/avahi-daemon.conf", QStringLiteral("[server]\nhost-name=corvane-mac\n"
                                                                "domain-name=local\nuse-ipv4=yes\nuse-ipv6=no\n"
                                                                "enable-dbus=yes\n[publish]\npublish-addresses=yes\n"
                                                                "publish-hinfo=no\npublish-workstation=no\n"
                                                                "[reflector]\nenable-reflector=no\n")));
        Daemon& bus = start("dbus-daemon", "mac",
                            {"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + d + "/dbus.conf"});
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(d + "/bus"), bus.output().constData(), 10000);
        start("avahi-daemon", "mac",
              {"unshare", "--mount", "--propagation", "private", "sh", "-c",
               "mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && exec \"$@\"", "sh", "env",
               "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + d + "/bus", "avahi-daemon", "--no-drop-root", "--no-chroot",
               "--no-rlimits", "--no-proc-title", "-f", d + "/avahi-daemon.conf"});
    }
    Daemon& hostile = start("name_responder", "evil", {QStringLiteral(CORVANE_NAME_RESPONDER), "hostile", kSpoof});
    Daemon& junk =
        start("name_responder", "junk", {QStringLiteral(CORVANE_NAME_RESPONDER), "junk-then-good", kJunkSpoof});
    QVERIFY2(hostile.wait_for("ready", 10000), hostile.output().constData());
    QVERIFY2(junk.wait_for("ready", 10000), junk.output().constData());
    for (Daemon& daemon : daemons)
        if (daemon.name == "avahi-daemon")
            QVERIFY2(daemon.wait_for("Server startup complete", 20000), daemon.output().constData());

    struct Heard {
        std::mutex mutex;
        std::multiset<std::string> addresses;
    };
    auto heard = std::make_shared<Heard>();
    discovery::NameLookups lookups;
    lookups.ask_the_lan = true;  // no reverse DNS: this namespace has no name server
    discovery::NameService service(lookups, [heard](const std::string& address) {
        const std::lock_guard lock(heard->mutex);
        heard->addresses.insert(address);
    });

    // nmbd answers once it has registered its names on the LAN, a few seconds after start,
    // and avahi once its address records are established, which may be after it says it
    // has started.
    const auto ready = [&] {
        return (!have_samba || service.names_of(kSamba).netbios) && (!have_avahi || service.names_of(kAvahi).mdns);
    };
    QDeadlineTimer deadline(30000);
    while (!ready() && !deadline.hasExpired()) {
        service.forget();
        service.ask(kSamba);
        service.ask(kAvahi);
        QTest::qWait(500);
    }
    const auto output_of = [&daemons](const QString& name) {
        for (Daemon& daemon : daemons)
            if (daemon.name == name) return daemon.output().right(2000);
        return QByteArray();
    };
    QVERIFY2(!have_samba || service.names_of(kSamba).netbios, output_of("nmbd").constData());
    QVERIFY2(!have_avahi || service.names_of(kAvahi).mdns, output_of("avahi-daemon").constData());

    // One sweep's asks, all at once; what comes, comes within the 2 s.
    service.forget();
    QElapsedTimer timer;
    timer.start();
    for (const char* address : {kSamba, kAvahi, kMute, kHostile, kJunkThenGood}) service.ask(address);
    if (have_samba)
        QTRY_VERIFY_WITH_TIMEOUT(
            service.names_of(kSamba).workgroup.has_value() && service.names_of(kSamba).netbios.has_value(), 2000);
    if (have_avahi) QTRY_VERIFY_WITH_TIMEOUT(service.names_of(kAvahi).mdns.has_value(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(service.names_of(kJunkThenGood).mdns && service.names_of(kJunkThenGood).netbios, 2000);
    const qint64 took = timer.elapsed();
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    qInfo("names from nmbd, avahi and the fake within %lld ms", took);
    QTest::qWait(static_cast<int>(2300 - took));  // past the give-up time: nothing later counts

    if (have_samba) {
        const discovery::HostNames samba = service.names_of(kSamba);
        QCOMPARE(samba.netbios, std::optional<std::string>("CORVANE-SMB"));
        QCOMPARE(samba.workgroup, std::optional<std::string>("LABGROUP"));
        QVERIFY(!samba.mdns && !samba.dns);
        QCOMPARE(service.known_name(kSamba), std::optional<std::string>("CORVANE-SMB"));
    } else {
        qWarning("nmbd is not installed: its row is left out");
    }
    if (have_avahi) {
        const discovery::HostNames avahi = service.names_of(kAvahi);
        QCOMPARE(avahi.mdns, std::optional<std::string>("corvane-mac.local"));
        QVERIFY(!avahi.netbios && !avahi.workgroup);  // no NetBIOS there: port unreachable
    } else {
        qWarning("avahi-daemon is not installed: its row is left out");
    }
    const discovery::HostNames mute = service.names_of(kMute);
    QVERIFY(!mute.name() && !mute.workgroup);
    // Truncated, oversized, over-claiming, wrong id, another sender: none of it counts.
    const discovery::HostNames evil = service.names_of(kHostile);
    QVERIFY2(!evil.name() && !evil.workgroup, evil.netbios.value_or(evil.mdns.value_or("")).c_str());
    {
        const std::lock_guard lock(heard->mutex);
        QCOMPARE(heard->addresses.count(kHostile), std::size_t{0});
        QCOMPARE(heard->addresses.count(kMute), std::size_t{0});
    }
    // After all of that, the good reply still counts, its name on one line.
    const discovery::HostNames good = service.names_of(kJunkThenGood);
    QCOMPARE(good.netbios, std::optional<std::string>("GOOD-AFTER-JUNK"));
    QCOMPARE(good.workgroup, std::optional<std::string>("LABGROUP"));
    QCOMPARE(good.mdns, std::optional<std::string>("evil pc.local"));
    QCOMPARE(good.name()->source, discovery::NameSource::mdns);

    // The daemons go with the lab, and none ever ran outside it.
    for (Daemon& daemon : daemons) QVERIFY2(daemon.running(), qPrintable(daemon.name + ": " + daemon.output()));
    QVERIFY(lab.down());
    for (Daemon& daemon : daemons) QVERIFY2(daemon.ended(10000), qPrintable(daemon.name));
    QCOMPARE(processes_holding(d), 0);
}

QTEST_GUILESS_MAIN(LanNamesTest)
#include "tst_lan_names.moc"
