// Sweeps started from the window, driven by the fake ping and arp.
#include <QtTest>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"
#include "support/fake_identity.h"
#include "support/fake_net.h"

namespace {

const QString kIdle = QString::fromUtf8("סריקה מחדש");
const QString kBusy = QString::fromUtf8("סורק...");
const QString kHeader = QString::fromStdString(discovery::result_header());

QString box_for(const std::vector<std::string>& lines) {
    QString text = kHeader;
    for (const std::string& line : lines) text += QString::fromStdString(line) + '\n';
    return text;
}

bool sweep_running(TarnwickCorvane& window) { return !window.scan_btn->isEnabled(); }

}  // namespace

class WindowSweepTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme::apply_dark_blue(*qApp); }
    void sweep_from_the_button();
    void empty_prefix_probes_bare_numbers();
    void missing_ping_gives_header_only();
    void overlapping_sweeps();
    void editing_the_prefix_during_a_sweep();
    void closing_during_a_sweep();
};

void WindowSweepTest::sweep_from_the_button() {
    FakeNet net;
    net.add_host("198.51.100.9", 3000 + FakeNet::sweep_starts_ms());  // answers after .200, whenever that starts
    net.add_host("198.51.100.200", 0);
    net.set_arp_output("198.51.100.9", "? (198.51.100.9) at 02:aa:bb:cc:dd:09 [ether] on eth0\n");
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.ip_entry->setText("198.51.100.");

    QTest::mouseClick(window.scan_btn, Qt::LeftButton);
    QVERIFY(sweep_running(window));
    QCOMPARE(window.scan_btn->text(), kBusy);
    QCOMPARE(window.result_box->toPlainText(), kHeader);  // header before any host answered

    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(window), FakeNet::sweep_timeout_ms(20000));
    QCOMPARE(window.scan_btn->text(), kIdle);
    QCOMPARE(window.all_results.size(), std::size_t{2});
    // In the order the jobs finished, not in address order.
    QVERIFY(QString::fromStdString(window.all_results[0]).startsWith("198.51.100.200 "));
    QCOMPARE(QString::fromStdString(window.all_results[1]),
             "198.51.100.9" + QString(6, ' ') + " | 02:AA:BB:CC:DD:09" + QString(3, ' ') + " | Network Device");
    QCOMPARE(window.result_box->toPlainText(), box_for(window.all_results));
    QVERIFY(FakeNet::started_all(net.runs("ping").size(), 254));
}

void WindowSweepTest::empty_prefix_probes_bare_numbers() {
    FakeNet net;
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.start_scan();  // the range entry still shows its placeholder
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(window), FakeNet::sweep_timeout_ms(20000));
    QStringList addresses;
    for (const auto& run : net.runs("ping")) addresses << run.args.last();
    QStringList expected;
    for (int host = 1; host <= 254; ++host) expected << QString::number(host);
    QVERIFY(FakeNet::started_all(addresses, expected));
    QCOMPARE(window.result_box->toPlainText(), kHeader);
}

void WindowSweepTest::missing_ping_gives_header_only() {
    if (!FakeNet::kCanHideTools) QSKIP(FakeNet::kCannotHideTools);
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
    // task's posted start does), has a slower one.
    FakeNet net;
    net.add_host("198.51.100.5", 2000);
    net.add_host("203.0.113.5", 6000 + 2 * FakeNet::sweep_starts_ms());  // after both sweeps' starts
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
    QTRY_COMPARE_WITH_TIMEOUT(window.all_results.size(), std::size_t{3},
                              FakeNet::sweep_timeout_ms(20000 + FakeNet::sweep_starts_ms()));
    QVERIFY(QString::fromStdString(window.all_results[2]).startsWith("203.0.113.5 "));
    QCOMPARE(window.result_box->toPlainText(), box_for(window.all_results));
    QTRY_VERIFY_WITH_TIMEOUT(FakeNet::started_all(net.runs("ping").size(), 2 * 254),
                             FakeNet::sweep_timeout_ms(20000 + FakeNet::sweep_starts_ms()));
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

QTEST_MAIN(WindowSweepTest)
#include "tst_window_sweep.moc"
