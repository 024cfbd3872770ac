// Sweeps started from the window, driven by the fake ping and arp.
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <system_error>
#include <thread>

#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"
#include "support/fake_identity.h"
#include "support/fake_net.h"
#include "support/window_helpers.h"

namespace {

const QString kIdle = QString::fromUtf8("סריקה מחדש");
const QString kBusy = QString::fromUtf8("סורק...");
const QString kHeader = QString::fromStdString(discovery::result_header());

}  // namespace

class WindowSweepTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme::apply_dark_blue(*qApp); }
    void sweep_from_the_button();
    void range_entry_forms_data();
    void range_entry_forms();
    void missing_ping_gives_header_only();
    void overlapping_sweeps();
    void editing_the_prefix_during_a_sweep();
    void closing_during_a_sweep();
    void closing_drops_what_was_posted();
    void no_thread_for_the_sweep();
};

void WindowSweepTest::sweep_from_the_button() {
    FakeNet net;
    // .150 answers once .200 has, whenever that started. A held ping counts against the
    // sweep's time limit on one child, so the held host is one that starts late.
    net.hold_host("198.51.100.150");
    net.add_host("198.51.100.200", 0);
    net.set_arp_output("198.51.100.150", "? (198.51.100.150) at 02:aa:bb:cc:dd:96 [ether] on eth0\n");
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.ip_entry->setText("198.51.100.");

    QTest::mouseClick(window.scan_btn, Qt::LeftButton);
    QVERIFY(sweep_running(window));
    QCOMPARE(window.scan_btn->text(), kBusy);
    QCOMPARE(window.result_box->toPlainText(), kHeader);  // header before any host answered

    QTRY_COMPARE_WITH_TIMEOUT(window.all_results.size(), std::size_t{1}, FakeNet::sweep_timeout_ms(20000));
    net.release_host("198.51.100.150");
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(window), FakeNet::sweep_timeout_ms(20000));
    QCOMPARE(window.scan_btn->text(), kIdle);
    QCOMPARE(window.all_results.size(), std::size_t{2});
    // In the order the jobs finished, not in address order.
    QVERIFY(QString::fromStdString(window.all_results[0]).startsWith("198.51.100.200 "));
    QCOMPARE(QString::fromStdString(window.all_results[1]),
             "198.51.100.150" + QString(4, ' ') + " | 02:AA:BB:CC:DD:96" + QString(3, ' ') + " | Network Device");
    QCOMPARE(window.result_box->toPlainText(), box_for(window.all_results));
    QVERIFY(FakeNet::started_all(net.runs("ping").size(), 254));
}

void WindowSweepTest::range_entry_forms_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("prefix");  // empty: nothing reaches ping
    QTest::newRow("placeholder only") << ""
                                      << "";
    QTest::newRow("three octets") << "198.51.100"
                                  << "198.51.100.";
    QTest::newRow("network and length, spaces around") << " 198.51.100.0/24 "
                                                       << "198.51.100.";
    QTest::newRow("leading zero") << "198.51.100.07"
                                  << "";
}

void WindowSweepTest::range_entry_forms() {
    QFETCH(QString, entry);
    QFETCH(QString, prefix);
    FakeNet net;
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.ip_entry->setText(entry);
    window.start_scan();
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(window), FakeNet::sweep_timeout_ms(20000));
    QStringList addresses;
    for (const auto& run : net.runs("ping")) addresses << run.args.last();
    QStringList expected;
    if (!prefix.isEmpty())
        for (int host = 1; host <= 254; ++host) expected << prefix + QString::number(host);
    QVERIFY(FakeNet::started_all(addresses, expected));
    QCOMPARE(window.result_box->toPlainText(), kHeader);
    QCOMPARE(window.ip_entry->text(), entry);  // read, never rewritten
}

void WindowSweepTest::missing_ping_gives_header_only() {
    FakeNet net;
    net.hide_tools();
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.ip_entry->setText("198.51.100.");
    window.start_scan();
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(window), FakeNet::sweep_timeout_ms(20000));
    QCOMPARE(window.scan_btn->text(), kIdle);
    QCOMPARE(window.result_box->toPlainText(), kHeader);
    QVERIFY(window.all_results.empty());
}

void WindowSweepTest::overlapping_sweeps() {
    // The first sweep has a slow host; the second, started while it runs (as the identity
    // task's posted start does), has one that answers only after the first sweep has ended:
    // its last, so that its held ping does not outlast the time limit on one child while two
    // sweeps share a slow machine.
    FakeNet net;
    net.add_host("198.51.100.5", 2000);
    net.hold_host("203.0.113.254");
    net.add_host("203.0.113.6", 0);
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.ip_entry->setText("198.51.100.");
    window.start_scan();
    QTest::qWait(300);
    window.ip_entry->setText("203.0.113.");
    window.start_scan();
    QCOMPARE(window.result_box->toPlainText(), kHeader);  // emptied and headed afresh

    // The first sweep's line still arrives, and the first sweep to end gives the button back.
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(window), FakeNet::sweep_timeout_ms(20000));
    QCOMPARE(window.scan_btn->text(), kIdle);
    QStringList lines;
    for (const auto& line : window.all_results) lines << QString::fromStdString(line).section(' ', 0, 0);
    lines.sort();  // which of the two came first depends on the machine's load
    QCOMPARE(lines, (QStringList{"198.51.100.5", "203.0.113.6"}));

    // The second sweep is still under way and adds its line later.
    QVERIFY(!window.all_results.empty());
    net.release_host("203.0.113.254");
    QTRY_COMPARE_WITH_TIMEOUT(window.all_results.size(), std::size_t{3}, FakeNet::sweep_timeout_ms(20000));
    QVERIFY(QString::fromStdString(window.all_results[2]).startsWith("203.0.113.254 "));
    QCOMPARE(window.result_box->toPlainText(), box_for(window.all_results));
    QTRY_VERIFY_WITH_TIMEOUT(FakeNet::started_all(net.runs("ping").size(), 2 * 254), FakeNet::sweep_timeout_ms(20000));
}

void WindowSweepTest::editing_the_prefix_during_a_sweep() {
    FakeNet net;
    net.set_dead_delay(20);
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.ip_entry->setText("198.51.100.");
    window.start_scan();
    window.ip_entry->setText("203.0.113.");
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(window), FakeNet::sweep_timeout_ms(20000));
    for (const auto& run : net.runs("ping")) QVERIFY(run.args.last().startsWith("198.51.100."));
}

void WindowSweepTest::closing_during_a_sweep() {
    FakeNet net;
    net.set_dead_delay(30);
    net.add_host("198.51.100.250", 0);
    SilentIdentity identity;
    auto window = std::make_unique<TarnwickCorvane>(CorvaneServices{identity.services(), nullptr});
    window->show();
    window->ip_entry->setText("198.51.100.");
    window->start_scan();
    QTest::qWait(50);
    window->close();
    QVERIFY(!window->isVisible());  // gone at once
    // Destroying the window lets the sweep run its remaining host numbers; what it posts
    // from then on is dropped without touching the destroyed window.
    window.reset();
    QVERIFY(FakeNet::started_all(net.runs("ping").size(), 254));
    QCoreApplication::processEvents();
}

// The program's own road: the event loop runs, the identity task posts its no-connection
// text and the first sweep, and the window is closed before the UI thread gets to them.
// Neither runs; the sweep already under way runs its remaining host numbers, and what it
// posts after the close is dropped.
void WindowSweepTest::closing_drops_what_was_posted() {
    FakeNet net;
    net.set_dead_delay(30);
    net.add_host("198.51.100.250", 0);  // found late in the sweep, after the close
    Gate wan_gate;
    FakeIdentity identity;  // no WAN reply: the no-connection text
    identity.local_address = "203.0.113.7";
    identity.before_wan_reply = &wan_gate;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QTRY_COMPARE(window.ip_entry->text(), "203.0.113.");
    window.ip_entry->setText("198.51.100.");
    window.start_scan();

    QTimer::singleShot(0, &window, [&] {
        wan_gate.open();
        QTest::qSleep(500);              // the UI thread is held, so the two posts wait in its queue
        window.windowHandle()->close();  // as the window system's close button does
    });
    // A watchdog that ends with this test: a timer left on the application would fire
    // during a later test, into this one's gone stack.
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [&hung] {
        hung = true;
        QCoreApplication::quit();
    });
    watchdog.start(30000);
    QCOMPARE(QApplication::exec(), 0);  // ends once the last window has closed
    QVERIFY(!hung);
    QVERIFY(!window.isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(FakeNet::started_all(net.runs("ping").size(), 254), FakeNet::sweep_timeout_ms(20000));
    QTest::qWait(500);  // room for the sweep's line and its end to arrive, and be dropped
    QCOMPARE(window.wan_details->text(), QString::fromUtf8("בודק..."));
    QCOMPARE(window.result_box->toPlainText(), kHeader);
    QVERIFY(window.all_results.empty());
    QVERIFY(sweep_running(window));
    window.start_scan();  // not even asked directly
    QVERIFY(FakeNet::started_all(net.runs("ping").size(), 254));
    for (const auto& run : net.runs("ping")) QVERIFY(run.args.last().startsWith("198.51.100."));
}

// A system out of threads: the sweep cannot start, nothing crashes, the header is written
// and the button comes back at once, and the next sweep starts as usual.
void WindowSweepTest::no_thread_for_the_sweep() {
    FakeNet net;
    SilentIdentity identity;
    int starts = 0;
    CorvaneServices services{identity.services(), nullptr};
    services.start_scan_task = [&starts](std::function<void()> body) {
        if (++starts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
    TarnwickCorvane window(std::move(services));
    window.show();
    window.ip_entry->setText("198.51.100.");

    QTest::mouseClick(window.scan_btn, Qt::LeftButton);
    QVERIFY(!sweep_running(window));
    QCOMPARE(window.scan_btn->text(), kIdle);
    QCOMPARE(window.result_box->toPlainText(), kHeader);
    QVERIFY(net.runs("ping").empty());

    QTest::mouseClick(window.scan_btn, Qt::LeftButton);
    QVERIFY(sweep_running(window));
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(window), FakeNet::sweep_timeout_ms(20000));
    QVERIFY(FakeNet::started_all(net.runs("ping").size(), 254));
}

QTEST_MAIN(WindowSweepTest)
#include "tst_window_sweep.moc"
