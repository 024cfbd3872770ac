// Full sweeps through the real window and engine, to be run as the PC of a namespace LAN
// (bench/run_sweep_bench.sh sets that up), each round beside the baseline: 254 `ping -c 1
// -W 0.06` processes, 50 at a time (xargs -P50), taken in turn with the sweeps. Prints the
// sweeps' and the baseline's wall times and their ratio, the longest posted action on the UI
// thread, the longest stall of its event loop, and the process's peak resident memory.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"

namespace {

// Identity that stops at the host name, so only the sweeps this program starts run.
CorvaneServices quiet_services() {
    CorvaneServices services;
    services.identity.host_name = [] { return std::optional<std::string>(); };
    services.identity.route_probe = [] { return std::optional<std::string>(); };
    services.identity.wan_lookup = [](const std::atomic<bool>&) { return std::optional<discovery::WanReply>(); };
    return services;
}

// Background code posts to the window as queued calls: each such event delivered to it
// is one posted action run on the UI thread.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    const QObject* timed = nullptr;
    qint64 longest_action_ns = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (receiver != timed || event->type() != QEvent::MetaCall) return QApplication::notify(receiver, event);
        QElapsedTimer ran;
        ran.start();
        const bool handled = QApplication::notify(receiver, event);
        longest_action_ns = std::max(longest_action_ns, ran.nsecsElapsed());
        return handled;
    }
};

long peak_resident_kib() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Seconds the baseline takes to ping every address of `prefix` once.
double baseline_seconds(const QString& prefix) {
    QElapsedTimer wall;
    wall.start();
    QProcess::execute(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("seq 1 254 | xargs -P50 -I{} ping -c 1 -W 0.06 -n \"$0\"{} >/dev/null 2>&1 || true"), prefix});
    return static_cast<double>(wall.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

// The sweeps must only ever reach the lab: run_sweep_bench.sh names the machine's own
// network namespace, and the benchmark refuses to run there (or without being told).
bool in_machines_network_namespace() {
    const char* machines = std::getenv("CORVANE_MACHINE_NETNS");
    char mine[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/net", mine, sizeof mine - 1);
    return machines == nullptr || length <= 0 || std::string_view(mine) == machines;
}

int main(int argc, char** argv) {
    if (in_machines_network_namespace()) {
        std::fprintf(stderr, "bench_sweep: run it through bench/run_sweep_bench.sh, inside a lab namespace\n");
        return 2;
    }
    TimingApplication app(argc, argv);
    theme::apply_dark_blue(app);
    const QStringList args = app.arguments();
    const QString prefix = args.value(1, "198.51.100.");
    const int rounds = args.value(2, "5").toInt();

    TarnwickCorvane window(quiet_services());
    window.show();
    window.ip_entry->setText(prefix);
    // As in the program, the event loop runs before the first sweep: the window is painted
    // and its fonts warmed up, which are no action of a sweep.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) app.processEvents(QEventLoop::WaitForMoreEvents, 20);

    app.timed = &window;

    // A 1 ms tick: how late a tick comes is how long the UI thread was kept busy.
    QElapsedTimer since_tick;
    qint64 longest_gap_us = 0;
    bool measuring = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (measuring) longest_gap_us = std::max(longest_gap_us, since_tick.nsecsElapsed() / 1000);
        since_tick.restart();
    });
    ticker.start(1);

    std::vector<double> seconds;
    std::vector<double> baseline;
    std::size_t lines = 0;
    for (int round = 0; round < rounds; ++round) {
        baseline.push_back(baseline_seconds(prefix));
        QElapsedTimer wall;
        wall.start();
        since_tick.restart();
        measuring = true;
        window.start_scan();
        while (!window.scan_btn->isEnabled()) app.processEvents(QEventLoop::WaitForMoreEvents);
        measuring = false;
        seconds.push_back(static_cast<double>(wall.nsecsElapsed()) / 1e9);
        lines = window.all_results.size();
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(baseline.begin(), baseline.end());
    std::printf("sweep: %d rounds, %zu live hosts listed, median %.3f s, best %.3f s, worst %.3f s\n", rounds, lines,
                seconds[seconds.size() / 2], seconds.front(), seconds.back());
    std::printf("baseline: 254 pings, 50 at a time: median %.3f s, best %.3f s, worst %.3f s\n", median(baseline),
                baseline.front(), baseline.back());
    std::printf("ratio of the medians, sweep / baseline: %.2f\n", median(seconds) / median(baseline));
    std::printf(
        "ui: longest posted action %.3f ms; longest gap between 1 ms ticks %.2f ms "
        "(painting and CPU contention with 50 pings included)\n",
        static_cast<double>(app.longest_action_ns) / 1e6, static_cast<double>(longest_gap_us) / 1000.0);
    std::printf("memory: peak resident %.1f MB\n", static_cast<double>(peak_resident_kib()) / 1024.0);
    return 0;
}
