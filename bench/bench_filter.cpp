// One key release in the search entry with 254 result lines in the list, from the event
// to the repainted box, beside rendering the same lines without the filter (the baseline):
// their rounds taken in turn, and each one's ratio to the baseline.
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

// Something to time, and what sets it up untimed before each round.
struct Case {
    const char* label;
    std::function<void()> prepare;
    std::function<void()> action;
};

// The cases' rounds taken in turn, so that all of them meet the machine in the same state.
// Each round ends after the posted repaint has run, so painting the box is included.
std::vector<Timing> measure(const std::vector<Case>& cases) {
    std::vector<std::vector<double>> ms(cases.size());
    for (int round = 0; round < kRounds + 10; ++round) {
        for (std::size_t index = 0; index < cases.size(); ++index) {
            cases[index].prepare();
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            cases[index].action();
            QCoreApplication::processEvents();
            if (round >= 10) ms[index].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);  // after a warm-up
        }
    }
    std::vector<Timing> timings;
    for (std::vector<double>& times : ms) {
        std::sort(times.begin(), times.end());
        timings.push_back({times[times.size() / 2], times[times.size() * 95 / 100]});
    }
    return timings;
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

    // The same lines without emoji: how much of the time the colour-emoji glyphs take.
    std::vector<std::string> plain;
    for (const std::string& line : window.all_results)
        plain.push_back(line.substr(0, line.rfind(" | ")) + " | Network Device");
    const auto nothing = [] {};
    std::vector<Case> cases = {
        {"render_results(all_results)", nothing, [&] { window.render_results(window.all_results); }},
        {"render_results, no emoji", nothing, [&] { window.render_results(plain); }},
    };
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
        cases.push_back({q.label,
                         [&window, query = q.query] { window.search_entry->setText(QString::fromUtf8(query)); },
                         [&window] {
                             QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
                             QApplication::sendEvent(window.search_entry, &release);
                         }});
    }
    const std::vector<Timing> timings = measure(cases);
    std::printf("254 result lines, %d rounds each, taken in turn; median and 95th percentile in ms\n", kRounds);
    std::printf("%-34s %10s %10s %16s\n", "", "median", "p95", "median / first");
    for (std::size_t index = 0; index < cases.size(); ++index) {
        std::printf("%-34s %10.3f %10.3f %16.2f\n", cases[index].label, timings[index].median_ms, timings[index].p95_ms,
                    timings[index].median_ms / timings[0].median_ms);
    }
    std::printf("target for one key release: under 5 ms\n");
    return 0;
}
