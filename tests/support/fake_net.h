#pragma once
// Drives the fake ping and arp (fake_net.cpp): puts them first on PATH and writes what
// they answer into a temporary folder. On Windows, where system programs come from the
// system folder alone, they stand in for that folder (fake_bin beside the test program).

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <string>
#include <vector>

#include "discovery/sweep.h"
#include "platform/process.h"
#include "support/launch_options.h"

#include <algorithm>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

class FakeNet {
    // The fakes first on PATH, answering from `folder`, while this lives; then the
    // environment as it was, whatever a test has changed meanwhile.
    class FakesInUse {
    public:
        explicit FakesInUse(const QString& folder) : path_(qgetenv("PATH")), dir_(qgetenv("FAKE_NET_DIR")) {
#ifdef _WIN32
            system_folder_ = platform::set_system_folder_for_tests(fakes_folder().toStdString());
#else
            qputenv("PATH", QByteArray(CORVANE_FAKE_BIN) + ":" + path_);
#endif
            qputenv("FAKE_NET_DIR", QDir::toNativeSeparators(folder).toUtf8());
        }
        ~FakesInUse() {
#ifdef _WIN32
            platform::set_system_folder_for_tests(system_folder_);
#endif
            qputenv("PATH", path_);
            if (dir_.isEmpty())
                qunsetenv("FAKE_NET_DIR");
            else
                qputenv("FAKE_NET_DIR", dir_);
        }
        FakesInUse(const FakesInUse&) = delete;
        FakesInUse& operator=(const FakesInUse&) = delete;

    private:
        QByteArray path_;
        QByteArray dir_;
        std::string system_folder_;  // Windows: the one set before, by a fake net under way
    };

    // The fakes with an empty folder (nobody answers), for measuring.
    struct Fakes {
        QTemporaryDir empty;
        FakesInUse in_use{empty.path()};
    };

public:
    struct Run {
        QString tool;
        qint64 start_ns = 0;
        qint64 end_ns = 0;
        QStringList args;
    };

    FakeNet() = default;
    FakeNet(const FakeNet&) = delete;
    FakeNet& operator=(const FakeNet&) = delete;

#ifdef _WIN32
    // The folder of the fakes, fake_bin beside the test program.
    static QString fakes_folder() {
        std::wstring path(32768, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
        return QString::fromStdWString(path.substr(0, path.find_last_of(L"\\/"))) + "\\fake_bin";
    }
#endif

    // Without ping and arp at all: an empty folder stands for the system folder (Windows)
    // or is all there is on PATH.
    void hide_tools() {
#ifdef _WIN32
        platform::set_system_folder_for_tests(QDir::toNativeSeparators(dir_.path() + "/empty").toStdString());
#else
        qputenv("PATH", dir_.path().toUtf8() + "/empty");
#endif
    }

    // How long the 254 starts of a sweep's pings take on this system when nobody answers,
    // measured once per test program by such a sweep (well under a second natively,
    // seconds under Wine), doubled for a busier moment. Delays that must outlast a sweep's
    // starts, and waits for a sweep, add it.
    static int sweep_starts_ms() {
        // Measured before the program's first fake network is set up, so that this sweep
        // never runs beside a test's.
        static const int measured = [] {
            const Fakes fakes;
            QElapsedTimer timer;
            timer.start();
            discovery::run_network_scan("192.0.2.", {[](std::string) {}, [] {}});
            const qint64 took = timer.elapsed();
            qInfo("a sweep's 254 starts of the fake ping take %lld ms here", took);
            return static_cast<int>(took);
        }();
        return 2 * measured;
    }
    static int sweep_timeout_ms(int native_ms) { return native_ms + sweep_starts_ms(); }

    // How long one start of the fake ping takes from asking to its end, the slowest of three
    // measured once per test program (a millisecond or two natively, a hundred or more
    // under Wine). Time limits on one child scale with it.
    static int start_ms() {
        static const int measured = [] {
            const Fakes fakes;
            const auto options = make_hidden_launch_options();
            qint64 slowest = 0;
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer timer;
                timer.start();
                platform::run_process({"ping", "192.0.2.1"}, *options, platform::ChildOutput::Discard);
                slowest = std::max(slowest, timer.elapsed());
            }
            qInfo("a start of the fake ping takes up to %lld ms here", slowest);
            return static_cast<int>(slowest);
        }();
        return measured;
    }

    // Wine fails about one process start in 3,000 (CreateProcessW, error 1359), so under
    // Wine a sweep's pings may be two short; elsewhere none is ever missing.
    static qsizetype missing_starts_allowed() {
#ifdef _WIN32
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) return 2;
#endif
        return 0;
    }
    // Whether `started` runs are what `expected` runs come to, as far as the system allows.
    static bool started_all(std::size_t started, std::size_t expected) {
        return started <= expected && static_cast<qsizetype>(expected - started) <= missing_starts_allowed();
    }
    // The same for the addresses pinged: each one due, none twice, and all of them (as
    // far as the system allows).
    static bool started_all(QStringList started, QStringList expected) {
        started.sort();
        expected.sort();
        for (const QString& address : started)
            if (!expected.removeOne(address)) return false;
        return expected.size() <= missing_starts_allowed();
    }

    void add_host(const QString& address, int delay_ms = 0) {
        hosts_ += address.toUtf8() + ' ' + QByteArray::number(delay_ms) + '\n';
        write("hosts", hosts_);
    }
    // Windows' ping exits 0 for these but prints no reply line.
    void add_unreachable(const QString& address) {
        unreachable_ += address.toUtf8() + '\n';
        write("unreachable", unreachable_);
    }
    void set_dead_delay(int ms) { write("dead_delay_ms", QByteArray::number(ms)); }
    // A live host whose ping answers only once the test releases it (within the ping's
    // time limit, or it counts as not answering).
    void hold_host(const QString& address) {
        held_ += address.toUtf8() + '\n';
        write("held", held_);
    }
    void release_host(const QString& address) { write("released." + address, {}); }
    void hang_ping(const QString& address) {
        hanging_ += address.toUtf8() + '\n';
        write("ping_hangs", hanging_);
    }
    // arp leaves a process behind that holds its output open; holder_pid() names it.
    void leave_arp_holder() { write("arp_leaves_holder", {}); }
    qint64 holder_pid() const {
        QFile file(dir_.path() + "/holder_pid");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
    void set_arp_output(const QByteArray& output) { write("arp_output", output); }
    void set_arp_output(const QString& address, const QByteArray& output) { write("arp_output." + address, output); }
    void set_arp_exit(int status) { write("arp_exit", QByteArray::number(status)); }

    std::vector<Run> runs(const QString& tool) const {
        std::vector<Run> found;
        QFile log(dir_.path() + "/log");
        if (!log.open(QIODevice::ReadOnly)) return found;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 4 || QString::fromUtf8(fields[0]) != tool) continue;
            Run run{QString::fromUtf8(fields[0]), fields[1].toLongLong(), fields[2].toLongLong(), {}};
            const QByteArray args = line.mid(fields[0].size() + fields[1].size() + fields[2].size() + 3);
            for (const QByteArray& arg : args.split('\x1f')) run.args << QString::fromUtf8(arg);
            found.push_back(run);
        }
        return found;
    }

    QString path() const { return dir_.path(); }

private:
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir_.path() + "/" + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    }

    // First: the program's first fake network measures sweeps before it sets anything up.
    int sweep_starts_ms_ = sweep_starts_ms();
    QTemporaryDir dir_;
    FakesInUse in_use_{dir_.path()};
    QByteArray hosts_;
    QByteArray unreachable_;
    QByteArray hanging_;
    QByteArray held_;
};
