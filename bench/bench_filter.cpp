// One key release in the search entry with 254 result lines in the list, from the event
// to the repainted box, printed beside rendering the same lines without the filter.
// Usage: bench_filter   (it restarts itself in a loopback-only namespace, on the offscreen
// platform; build with -DCMAKE_BUILD_TYPE=Release for numbers worth comparing)
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"
#include "support/fake_identity.h"

namespace {

constexpr int kRounds = 300;

struct Timing {
    double median_ms;
    double p95_ms;
};

// Each round ends after the posted repaint has run, so painting the box is included.
Timing measure(const std::function<void()>& action) {
    std::vector<double> ms;
    ms.reserve(kRounds);
    for (int round = 0; round < kRounds + 10; ++round) {
        QElapsedTimer timer;
        timer.start();
        action();
        QCoreApplication::processEvents();
        if (round >= 10) ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);  // after a warm-up
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 95 / 100]};
}

std::string device_of(int host) {
    switch (host % 5) {
    case 0: return "Router/Admin";
    case 1: return "\U0001F4F7 Camera";
    case 2: return "\U0001F5A8\uFE0F Printer";
    case 3: return "\U0001F4BB PC";
    default: return "Network Device";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // corvane_netns_guard has put this program into a network namespace of its own.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    theme::apply_dark_blue(app);
    SilentIdentity identity;
    RecordingBrowser browser;
    TarnwickCorvane window(CorvaneServices{identity.services(), &browser});
    window.show();

    window.clear_results();
    for (int host = 1; host <= 254; ++host) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:AA:BB:CC:DD:%02X", host);
        window.add_result(discovery::format_result_line("198.51.100." + std::to_string(host),
                                                        host % 7 ? mac : "Unknown", device_of(host)));
    }
    QCoreApplication::processEvents();

    const Timing baseline = measure([&] { window.render_results(window.all_results); });
    std::printf("254 result lines, %d rounds each; median and 95th percentile in ms\n", kRounds);
    std::printf("%-34s %10s %10s\n", "", "median", "p95");
    std::printf("%-34s %10.3f %10.3f\n", "render_results(all_results)", baseline.median_ms, baseline.p95_ms);
    // The same lines without emoji: how much of the time the colour-emoji glyphs take.
    std::vector<std::string> plain;
    for (const std::string& line : window.all_results)
        plain.push_back(line.substr(0, line.rfind(" | ")) + " | Network Device");
    const Timing plain_render = measure([&] { window.render_results(plain); });
    std::printf("%-34s %10.3f %10.3f\n", "render_results, no emoji", plain_render.median_ms, plain_render.p95_ms);

    const struct {
        const char* label;
        const char* query;
    } queries[] = {
        {"key release, empty (254 shown)", ""},
        {"key release, \"198.51.100.1\" (111)", "198.51.100.1"},
        {"key release, \"camera\" (51)", "camera"},
        {"key release, \"zzz\" (header only)", "zzz"},
    };
    for (const auto& q : queries) {
        window.search_entry->setText(QString::fromUtf8(q.query));
        const Timing t = measure([&] {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
            QApplication::sendEvent(window.search_entry, &release);
        });
        std::printf("%-34s %10.3f %10.3f\n", q.label, t.median_ms, t.p95_ms);
    }
    std::printf("target for one key release: under 5 ms\n");
    return 0;
}
