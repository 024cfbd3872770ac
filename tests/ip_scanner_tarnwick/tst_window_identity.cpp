// The identity task as the window shows it: the order of its posts, the range entry, the
// first sweep, and closing while the WAN lookup still waits.
#include <QtTest>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>

#include <memory>

#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"
#include "platform/qt/wan_lookup.h"
#include "platform/qt/https.h"
#include "support/fake_identity.h"
#include "support/fake_net.h"
#include "support/window_helpers.h"

namespace {

QStringList pinged_prefixes(const FakeNet& net) {
    QStringList prefixes;
    for (const auto& run : net.runs("ping")) {
        const QString address = run.args.last();
        const QString prefix = address.left(address.lastIndexOf('.') + 1);
        if (!prefixes.contains(prefix)) prefixes << prefix;
    }
    return prefixes;
}

discovery::WanReply reply(const char* ip, const char* org) { return {ip, org}; }

// A window whose WAN reply waits at `wan_gate`: the prefix is posted, the first sweep not yet.
struct WanHeldWindow {
    Gate wan_gate;
    FakeIdentity identity;
    std::unique_ptr<TarnwickCorvane> window;
    WanHeldWindow() {
        identity.local_address = "198.51.100.23";
        identity.before_wan_reply = &wan_gate;
        window = std::make_unique<TarnwickCorvane>(CorvaneServices{identity.services(), nullptr});
        window->show();
    }
};

QRect in_window(QWidget* widget) { return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()); }

}  // namespace

class WindowIdentityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme::apply_dark_blue(*qApp); }
    void local_line_and_prefix_come_before_the_wan_line();
    void no_connection_text_in_red();
    void hostile_wan_reply_keeps_the_layout_data();
    void hostile_wan_reply_keeps_the_layout();
    void markup_from_outside_shows_as_text_data();
    void markup_from_outside_shows_as_text();
    void typed_prefix_is_replaced();
    void edit_after_the_prefix_is_what_the_first_sweep_scans();
    void user_sweep_does_not_stop_the_first_sweep();
    void host_name_failure_posts_nothing();
    void closing_while_the_wan_lookup_waits();
};

void WindowIdentityTest::local_line_and_prefix_come_before_the_wan_line() {
    FakeNet net;
    Gate wan_gate;
    FakeIdentity identity;
    identity.local_address = "198.51.100.23";
    identity.wan = reply("203.0.113.9", "AS64500 Example Networks");
    identity.before_wan_reply = &wan_gate;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();

    QTRY_COMPARE(window.local_details->text(), "testpc | 198.51.100.23");
    QTRY_COMPARE(window.ip_entry->text(), "198.51.100.");
    QCOMPARE(window.wan_details->text(), QString::fromUtf8("בודק..."));
    QVERIFY(window.scan_btn->isEnabled());  // the first sweep waits for the WAN lookup

    wan_gate.open();
    QTRY_COMPARE(window.wan_details->text(), "203.0.113.9 | AS64500 Example Networks");
    QCOMPARE(text_colour(window.wan_details), QColor("#ffffff"));
    QTRY_VERIFY(!window.scan_btn->isEnabled());  // then the first sweep starts by itself
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), FakeNet::sweep_timeout_ms(20000));
    QCOMPARE(pinged_prefixes(net), QStringList{"198.51.100."});
}

void WindowIdentityTest::no_connection_text_in_red() {
    FakeNet net;
    FakeIdentity identity;  // no route, no WAN reply
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QTRY_COMPARE(window.wan_details->text(), QString::fromUtf8("אין חיבור אינטרנט"));
    QCOMPARE(text_colour(window.wan_details), QColor("#ef4444"));
    QCOMPARE(window.local_details->text(), "testpc | 127.0.0.1");
    QCOMPARE(window.ip_entry->text(), "127.0.0.");
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled() && !net.runs("ping").empty(),
                             FakeNet::sweep_timeout_ms(20000));
    QTRY_VERIFY_WITH_TIMEOUT(FakeNet::started_all(net.runs("ping").size(), 254), FakeNet::sweep_timeout_ms(20000));
    QCOMPARE(pinged_prefixes(net), QStringList{"127.0.0."});
}

void WindowIdentityTest::hostile_wan_reply_keeps_the_layout_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("org");
    QTest::addColumn<QString>("shown");
    // Two rows only: each window's first sweep costs a program start per address under Wine.
    QTest::newRow("900 KB ip, line feeds first")
        << QString(20, '\n') + QString(900 * 1024, '9') << "AS1" << QString(20, ' ') + QString(25, '9') + " | AS1";
    QTest::newRow("line breaks and bidi controls")
        << QString::fromUtf8("\u202e9.311.0.302") << QString::fromUtf8("AS1\nEvil\r\nCorp\u2028X\u2067Y\u2069")
        << QString::fromUtf8(" 9.311.0.302 | AS1 Evil  Corp X Y ");
}

// Whatever the service sends, the WAN label stays one line, so the rows below it stay
// where they were built and the result box never slides under the footer.
void WindowIdentityTest::hostile_wan_reply_keeps_the_layout() {
    QFETCH(QString, ip);
    QFETCH(QString, org);
    QFETCH(QString, shown);
    FakeNet net;
    Gate wan_gate;
    FakeIdentity identity;
    identity.local_address = "198.51.100.23";
    identity.wan = discovery::WanReply{ip.toStdString(), org.toStdString()};
    identity.before_wan_reply = &wan_gate;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.ip_entry->text(), "198.51.100.");
    const auto rows = [&window] {
        QList<QRect> rects;
        for (QWidget* row : {static_cast<QWidget*>(window.info_frame), static_cast<QWidget*>(window.tool_frame),
                             static_cast<QWidget*>(window.result_box), static_cast<QWidget*>(window.footer_frame)})
            rects << in_window(row);
        return rects;
    };
    const QList<QRect> built = rows();
    const int label_height = window.wan_details->height();

    wan_gate.open();
    QTRY_COMPARE(window.wan_details->text(), shown);
    // The new text reaches the row's layout through a few posted layout requests.
    const int needed = QFontMetrics(window.wan_details->font()).horizontalAdvance(shown);
    QTRY_VERIFY2(window.wan_details->contentsRect().width() >= needed,
                 qPrintable(QString("%1 < %2").arg(window.wan_details->contentsRect().width()).arg(needed)));
    QCOMPARE(window.wan_details->height(), label_height);
    QCOMPARE(window.wan_details->sizeHint().height(), label_height);
    QCOMPARE(rows(), built);
    QCOMPARE(window.size(), QSize(1000, 900));
}

void WindowIdentityTest::markup_from_outside_shows_as_text_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("wan_ip");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::newRow("WAN line") << "testpc"
                              << "<b>x</b>"
                              << "wan_details"
                              << "<b>x</b> | AS1";
    QTest::newRow("local line") << "<h1>pc</h1><img src=/x.png>"
                                << "203.0.113.9"
                                << "local_details"
                                << "<h1>pc</h1><img src=/x.png> | 127.0.0.1";
}

// A reply (or a host name) holding markup is shown character for character, brackets and all.
void WindowIdentityTest::markup_from_outside_shows_as_text() {
    QFETCH(QString, host);
    QFETCH(QString, wan_ip);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    FakeNet net;
    FakeIdentity identity;
    identity.host = host.toStdString();
    identity.wan = reply(wan_ip.toUtf8().constData(), "AS1");
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QTRY_VERIFY(window.wan_details->text().endsWith(" | AS1"));  // the local line came before

    auto* details = window.findChild<QLabel*>(label);
    QVERIFY(details);
    QCOMPARE(details->text(), shown);
    // Laid out as the literal characters: as rich text "<b>x</b>" would shrink to a bold "x".
    QVERIFY(details->sizeHint().width() >= QFontMetrics(details->font()).horizontalAdvance(shown));
    QAccessible::setActive(true);
    QCOMPARE(QAccessible::queryAccessibleInterface(details)->text(QAccessible::Name), shown);
    QAccessible::setActive(false);

    // None of the window's labels needs markup, so none reads its text as markup.
    for (QLabel* any : window.findChildren<QLabel*>()) QCOMPARE(any->textFormat(), Qt::PlainText);
}

void WindowIdentityTest::typed_prefix_is_replaced() {
    FakeNet net;
    Gate host_gate;
    Gate wan_gate;
    FakeIdentity identity;
    identity.local_address = "198.51.100.23";
    identity.before_host_name = &host_gate;
    identity.before_wan_reply = &wan_gate;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QTest::keyClicks(window.ip_entry, "typed first");
    host_gate.open();
    QTRY_COMPARE(window.ip_entry->text(), "198.51.100.");
    wan_gate.open();
}

void WindowIdentityTest::edit_after_the_prefix_is_what_the_first_sweep_scans() {
    FakeNet net;
    WanHeldWindow held;
    TarnwickCorvane& window = *held.window;
    QTRY_COMPARE(window.ip_entry->text(), "198.51.100.");
    window.ip_entry->setText("203.0.113.");
    held.wan_gate.open();
    QTRY_VERIFY(!window.scan_btn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), FakeNet::sweep_timeout_ms(20000));
    QCOMPARE(pinged_prefixes(net), QStringList{"203.0.113."});
}

void WindowIdentityTest::user_sweep_does_not_stop_the_first_sweep() {
    FakeNet net;
    net.add_host("203.0.113.4", 1500);
    WanHeldWindow held;
    TarnwickCorvane& window = *held.window;
    QTRY_COMPARE(window.ip_entry->text(), "198.51.100.");
    window.ip_entry->setText("203.0.113.");
    QTest::mouseClick(window.scan_btn, Qt::LeftButton);
    QVERIFY(!window.scan_btn->isEnabled());
    window.ip_entry->setText("198.51.100.");
    held.wan_gate.open();  // the posted start runs although the button is disabled
    QTRY_VERIFY_WITH_TIMEOUT(FakeNet::started_all(net.runs("ping").size(), 2 * 254), FakeNet::sweep_timeout_ms(20000));
    QCOMPARE(pinged_prefixes(net).size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), FakeNet::sweep_timeout_ms(20000));
}

void WindowIdentityTest::host_name_failure_posts_nothing() {
    FakeNet net;
    FakeIdentity identity;
    identity.host = std::nullopt;
    identity.local_address = "198.51.100.23";
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.ip_entry->setText("kept");
    QTest::qWait(300);
    QCOMPARE(window.local_details->text(), QString::fromUtf8("מזהה..."));
    QCOMPARE(window.wan_details->text(), QString::fromUtf8("בודק..."));
    QCOMPARE(window.ip_entry->text(), "kept");
    QVERIFY(window.scan_btn->isEnabled());
    QVERIFY(net.runs("ping").empty());
}

void WindowIdentityTest::closing_while_the_wan_lookup_waits() {
    // A server that takes the connection and never answers.
    FakeNet net;
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const auto port = silent.serverPort();
    CorvaneServices services;
    services.identity.host_name = [] { return std::optional<std::string>("testpc"); };
    services.identity.route_probe = [] { return std::optional<std::string>(); };
    // The real lookup, cut short by the flag the window hands it.
    services.identity.wan_lookup = [port](const std::atomic<bool>& closing) {
        platform::HttpsRequest request;
        request.host = "127.0.0.1";
        request.port = port;
        request.path = "/json/";
        return look_up_wan(request, closing);
    };
    auto window = std::make_unique<TarnwickCorvane>(std::move(services));
    window->show();
    QTRY_COMPARE(window->ip_entry->text(), "127.0.0.");
    // Until the lookup is connected and waits for the reply: the first TLS set-up of a
    // process can itself take seconds (under Wine, which builds its root store then), and
    // that is not the wait that closing has to cut short.
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
    QTest::qWait(200);
    window->close();
    QElapsedTimer timer;
    timer.start();
    window.reset();
    // Far sooner than the lookup's own 5 s time-out.
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    QCoreApplication::processEvents();
    QTest::qWait(100);
    QVERIFY(net.runs("ping").empty());  // the first sweep never started
}

QTEST_MAIN(WindowIdentityTest)
#include "tst_window_identity.moc"
