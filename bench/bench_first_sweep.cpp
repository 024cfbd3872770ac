// The UI thread during a program's first sweep against its later ones: 254 live hosts,
// each a line with a MAC text and a device text (most with emoji), through the real window
// and engine, its event loop running from before the first sweep as in the program. For each
// of RUNS fresh processes it prints, per sweep (the first, then the later ones), the most CPU
// time the UI thread spent in one event, and the longest stall of the UI thread in wall-clock
// time (how late a 1 ms tick came); then the medians of the first sweeps and of the later ones
// and their ratios. The figure is the CPU time's ratio (goal: the first no worse than 1.5 times
// a later one): a loaded machine's preemption inflates the wall clock, not the thread's CPU time.
//
// Usage: bench_first_sweep [RUNS] [LATER_SWEEPS]   (default 5 and 4)
//   It restarts itself in a loopback-only network namespace (tests/lab/netns-run), on the
//   offscreen platform, with the fake ping and arp: every address of 127.0.0.0/24 answers,
//   and listeners on loopback give the device probes their ports. Nothing leaves the
//   namespace. CORVANE_BENCH_TRACE=1 also prints, per sweep, the events that took longest
//   and those that took the most CPU time (by receiver class and event type: 43 is a posted
//   action, 77 a paint of the window), and what the longest one's wall time was made of.
//   Build with -DCMAKE_BUILD_TYPE=Release for numbers worth comparing.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"
#include "support/fake_identity.h"
#include "support/fake_net.h"

namespace {

const char* const kPrefix = "127.0.0.";

// What a host offers by its number: a web admin page, a camera, a printer, a PC, or none
// of the probed ports (a "Network Device").
int port_of(int host) {
    switch (host % 5) {
    case 0: return 80;
    case 1: return 554;
    case 2: return 9100;
    case 3: return 445;
    default: return 0;
    }
}

// Listening sockets on the hosts' ports; the kernel completes each probe's connect from
// the backlog, so nothing has to accept.
class Listeners {
public:
    Listeners() {
        for (int host = 1; host <= 254; ++host) {
            if (port_of(host) == 0) continue;
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port_of(host)));
            ::inet_pton(AF_INET, (kPrefix + std::to_string(host)).c_str(), &address.sin_addr);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(fd, SOMAXCONN) != 0) {
                std::perror("listener");
                std::exit(1);
            }
            fds_.push_back(fd);
        }
    }
    ~Listeners() {
        for (const int fd : fds_) ::close(fd);
    }
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

private:
    std::vector<int> fds_;
};

// Nanoseconds this thread has waited on a run queue (preempted or not yet scheduled).
qint64 thread_run_queue_ns() {
    FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    long long on_cpu = 0;
    long long waiting = 0;
    if (file != nullptr) {
        if (std::fscanf(file, "%lld %lld", &on_cpu, &waiting) != 2) waiting = 0;
        std::fclose(file);
    }
    return waiting;
}

qint64 thread_cpu_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Times every event the UI thread handles, in wall time and in the thread's own CPU time
// (which a loaded machine's preemption does not inflate), by the receiver's class and the
// event's type: the longest of them is what held the thread.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool timing = false;
    bool tracing = false;
    qint64 longest_cpu_ns = 0;
    QString longest_cpu_event;
    // The longest event in wall time, split into CPU time, run-queue wait and the rest
    // (asleep: locks, input and output; or preempted in ways the run queue does not count).
    qint64 longest_wall_total_ns = 0;
    qint64 longest_wall_cpu_ns = 0;
    qint64 longest_wall_queued_ns = 0;
    long longest_wall_major_faults = 0;
    long longest_wall_minor_faults = 0;
    long longest_wall_sleeps = 0;  // voluntary context switches
    QString longest_wall_event;
    QMap<QString, qint64> longest_wall_ns;  // "Class/EventType" -> longest single delivery
    QMap<QString, qint64> most_cpu_ns;      // ... the most CPU time in a single delivery
    qint64 total_cpu_ns = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing || depth_ > 0) return QApplication::notify(receiver, event);
        // Named before the delivery: a single-shot timer's object is gone after it.
        const QString key = QString::fromLatin1(receiver->metaObject()->className()) + '/' +
                            QString::number(static_cast<int>(event->type()));
        ++depth_;
        QElapsedTimer ran;
        ran.start();
        const qint64 cpu_before = thread_cpu_ns();
        const qint64 queued_before = tracing ? thread_run_queue_ns() : 0;
        rusage usage_before{};
        if (tracing) ::getrusage(RUSAGE_THREAD, &usage_before);
        const bool handled = QApplication::notify(receiver, event);
        rusage usage{};
        if (tracing) ::getrusage(RUSAGE_THREAD, &usage);
        const qint64 cpu = thread_cpu_ns() - cpu_before;
        const qint64 queued = tracing ? thread_run_queue_ns() - queued_before : 0;
        const qint64 wall = ran.nsecsElapsed();
        --depth_;
        qint64& longest = longest_wall_ns[key];
        longest = std::max(longest, wall);
        qint64& most = most_cpu_ns[key];
        most = std::max(most, cpu);
        total_cpu_ns += cpu;
        if (wall > longest_wall_total_ns) {
            longest_wall_total_ns = wall;
            longest_wall_cpu_ns = cpu;
            longest_wall_queued_ns = queued;
            longest_wall_major_faults = usage.ru_majflt - usage_before.ru_majflt;
            longest_wall_minor_faults = usage.ru_minflt - usage_before.ru_minflt;
            longest_wall_sleeps = usage.ru_nvcsw - usage_before.ru_nvcsw;
            longest_wall_event = key;
        }
        if (cpu > longest_cpu_ns) {
            longest_cpu_ns = cpu;
            longest_cpu_event = key;
        }
        return handled;
    }

private:
    int depth_ = 0;
};

// Per sweep: the events that took longest, those that took the most CPU time, and what the
// longest one's wall time was made of.
void print_trace(const TimingApplication& app, int sweep) {
    std::vector<std::pair<qint64, QString>> slowest;
    for (auto it = app.longest_wall_ns.cbegin(); it != app.longest_wall_ns.cend(); ++it)
        slowest.emplace_back(it.value(), it.key());
    std::sort(slowest.rbegin(), slowest.rend());
    std::fprintf(stderr, "sweep %d: most UI-thread CPU in one event %s; slowest events (receiver/event type):", sweep,
                 qPrintable(app.longest_cpu_event));
    for (std::size_t i = 0; i < std::min<std::size_t>(4, slowest.size()); ++i)
        std::fprintf(stderr, " %s %.1f ms;", qPrintable(slowest[i].second),
                     static_cast<double>(slowest[i].first) / 1e6);
    std::vector<std::pair<qint64, QString>> busiest;
    for (auto it = app.most_cpu_ns.cbegin(); it != app.most_cpu_ns.cend(); ++it)
        busiest.emplace_back(it.value(), it.key());
    std::sort(busiest.rbegin(), busiest.rend());
    std::fprintf(stderr, "\n  UI-thread CPU %.1f ms in all; most in one event:", app.total_cpu_ns / 1e6);
    for (std::size_t i = 0; i < std::min<std::size_t>(4, busiest.size()); ++i)
        std::fprintf(stderr, " %s %.1f ms;", qPrintable(busiest[i].second),
                     static_cast<double>(busiest[i].first) / 1e6);
    std::fprintf(stderr,
                 "\n  longest: %s %.1f ms = CPU %.1f + run queue %.1f + other %.1f "
                 "(%ld sleeps, %ld major and %ld minor page faults)\n",
                 qPrintable(app.longest_wall_event), app.longest_wall_total_ns / 1e6, app.longest_wall_cpu_ns / 1e6,
                 app.longest_wall_queued_ns / 1e6,
                 (app.longest_wall_total_ns - app.longest_wall_cpu_ns - app.longest_wall_queued_ns) / 1e6,
                 app.longest_wall_sleeps, app.longest_wall_major_faults, app.longest_wall_minor_faults);
}

// One process: a fresh window, its first sweep, then the later ones. Prints one line:
// "stalls WALL/CPU WALL/CPU ..." in milliseconds, the first sweep first.
int one_run(int argc, char** argv, int later_sweeps) {
    const bool trace = std::getenv("CORVANE_BENCH_TRACE") != nullptr;
    FakeNet net;
    for (int host = 1; host <= 254; ++host) {
        const QString address = kPrefix + QString::number(host);
        net.add_host(address, 0);
        char line[96];
        std::snprintf(line, sizeof line, "? (%s) at 02:aa:bb:cc:dd:%02x [ether] on eth0\n", qPrintable(address), host);
        net.set_arp_output(address, line);
    }
    const Listeners listeners;

    TimingApplication app(argc, argv);
    theme::apply_dark_blue(app);
    SilentIdentity identity;  // only the sweeps started here run
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.ip_entry->setText(kPrefix);

    // A 1 ms tick: how late a tick comes is how long the UI thread was kept busy.
    QElapsedTimer since_tick;
    qint64 longest_gap_ns = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest_gap_ns = std::max(longest_gap_ns, since_tick.nsecsElapsed());
        since_tick.restart();
    });

    // Everything runs inside the event loop, as in the program: the window is shown and its
    // first paint and posted start-up work (the WAN lookup's time) come before the first sweep.
    int sweep = -1;
    int status = 0;
    std::printf("stalls");
    const auto start_sweep = [&] {
        ++sweep;
        app.longest_wall_ns.clear();
        app.most_cpu_ns.clear();
        app.total_cpu_ns = 0;
        app.longest_cpu_ns = 0;
        app.longest_wall_total_ns = 0;
        app.tracing = trace;
        app.timing = true;
        since_tick.restart();
        longest_gap_ns = 0;
        window.start_scan();
    };
    const auto sweep_done = [&] {
        app.timing = false;
        if (window.all_results.size() != 254) {
            std::fprintf(stderr, "sweep %d listed %zu hosts, not 254\n", sweep, window.all_results.size());
            status = 1;
            app.quit();
            return;
        }
        std::printf(" %.1f/%.1f", static_cast<double>(longest_gap_ns) / 1e6,
                    static_cast<double>(app.longest_cpu_ns) / 1e6);
        if (trace) print_trace(app, sweep);
        if (sweep < later_sweeps) {
            start_sweep();
        } else {
            app.quit();
        }
    };
    // The button's return ends a sweep; the last lines' repaint comes 50 ms after it.
    QTimer watch;
    bool tail_pending = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sweep < 0 || tail_pending || !app.timing || !window.scan_btn->isEnabled()) return;
        tail_pending = true;
        QTimer::singleShot(50, [&] {
            tail_pending = false;
            sweep_done();
        });
    });
    QTimer::singleShot(300, [&] {
        ticker.start(1);
        watch.start(1);
        start_sweep();
    });
    app.exec();
    if (status != 0) return status;
    std::printf("\n");
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // corvane_netns_guard has put this program into a network namespace of its own.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int later_sweeps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    if (std::getenv("CORVANE_BENCH_ONE_RUN")) return one_run(1, argv, later_sweeps);

    // Each run is a process of its own: only a fresh process has a first sweep.
    QCoreApplication app(argc, argv);
    // Per sweep: the wall-clock stall, and the UI thread's CPU time in its longest event.
    struct Stall {
        double wall_ms;
        double cpu_ms;
    };
    std::vector<Stall> firsts;
    std::vector<Stall> laters;
    std::printf(
        "per sweep, in ms: the UI thread's longest stall by the wall clock / its most CPU time in one event\n"
        "(254 live hosts; each run a fresh process: its first sweep, then %d later ones)\n",
        later_sweeps);
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_BENCH_ONE_RUN", "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::number(runs), QString::number(later_sweeps)});
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            return 1;
        }
        const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).simplified().split(' ');
        std::vector<Stall> stalls;
        for (qsizetype i = 1; i < fields.size(); ++i)
            stalls.push_back({fields[i].section('/', 0, 0).toDouble(), fields[i].section('/', 1, 1).toDouble()});
        if (fields.value(0) != "stalls" || static_cast<int>(stalls.size()) != later_sweeps + 1) {
            std::fprintf(stderr, "run %d printed: %s\n", run + 1, qPrintable(fields.join(' ')));
            return 1;
        }
        std::printf("run %d: first %6.1f/%5.1f   later", run + 1, stalls.front().wall_ms, stalls.front().cpu_ms);
        for (std::size_t i = 1; i < stalls.size(); ++i)
            std::printf(" %6.1f/%5.1f", stalls[i].wall_ms, stalls[i].cpu_ms);
        std::printf("\n");
        firsts.push_back(stalls.front());
        laters.insert(laters.end(), stalls.begin() + 1, stalls.end());
    }
    const auto medians = [](const std::vector<Stall>& stalls) {
        std::vector<double> wall;
        std::vector<double> cpu;
        for (const Stall& stall : stalls) {
            wall.push_back(stall.wall_ms);
            cpu.push_back(stall.cpu_ms);
        }
        return Stall{median(wall), median(cpu)};
    };
    const Stall first = medians(firsts);
    const Stall later = medians(laters);
    std::printf("median, wall clock: first sweep %.1f ms, later sweeps %.1f ms, ratio %.2f\n", first.wall_ms,
                later.wall_ms, later.wall_ms > 0 ? first.wall_ms / later.wall_ms : 0.0);
    std::printf("median, UI-thread CPU in one event: first sweep %.1f ms, later sweeps %.1f ms, ratio %.2f\n",
                first.cpu_ms, later.cpu_ms, later.cpu_ms > 0 ? first.cpu_ms / later.cpu_ms : 0.0);
    std::printf("figure: the CPU ratio %.2f (goal: the first sweep no worse than 1.5 times a later one)\n",
                later.cpu_ms > 0 ? first.cpu_ms / later.cpu_ms : 0.0);
    return 0;
}
