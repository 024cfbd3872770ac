// The live filter of the result box, driven by real key events on the search entry.
#include <QtTest>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <map>

#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"
#include "support/fake_identity.h"
#include "support/fake_net.h"
#include "support/window_helpers.h"

namespace {

// Text of a box that has its header but no result line. It differs from the blank box of a window
// that has not swept yet, so the tests can tell the two states apart.
const QString kHeader = QString::fromStdString(discovery::result_header());

// One result line in its three columns. The members point at string literals, which live for the
// whole run, so hosts can be copied freely; the non-ASCII device texts are read back as UTF-8.
struct Host {
    const char* address;
    const char* mac;
    const char* device;
};

// In the order they are added (not address order), with texts that exercise case mapping.
const Host kHosts[] = {
    {"198.51.100.1", "02:AA:BB:CC:DD:01", "Router/Admin"},
    {"198.51.100.200", "Unknown", "Network Device"},
    {"198.51.100.10", "02:AA:BB:CC:DD:0A", "\U0001F4F7 Camera"},
    {"198.51.100.2", "0A:1B:2C:3D:4E:5F", "\U0001F5A8\uFE0F Printer"},
    {"198.51.100.19", "02-AA-BB-CC-DD-13", "\U0001F4BB PC"},
    {"198.51.100.100", "Unknown", "\U0001F4BB Remote"},
    {"198.51.100.15", "02:AA:BB:CC:DD:0F", "Network Device"},
    {"198.51.100.199", "Unknown", "Network Device"},
    {"198.51.100.20", "02:AA:BB:CC:DD:14", "Network Device"},
    {"198.51.100.254", "Unknown", "Router/Admin"},
    {"198.51.100.150", "02:AA:BB:CC:DD:96", "Network Device"},
    {"198.51.100.31", "Unknown", "מדפסת שלום"},
    {"198.51.100.32", "Unknown", "İSTANBUL"},
    {"198.51.100.33", "Unknown", "ΟΔΟΣ"},
    {"198.51.100.34", "Unknown", "Straße"},
    {"198.51.100.35", "Unknown", "café"},
};

std::string line_of(const Host& host) { return discovery::format_result_line(host.address, host.mac, host.device); }

// The lines of the listed addresses, in the order the test expects them in the box.
std::vector<std::string> lines_of(const QStringList& addresses) {
    // The map serves as a lookup table; its sorted order never reaches the result, which follows
    // the order of the argument. at() throws for an address that is not in kHosts, so a mistyped
    // expectation cannot silently shorten the list.
    std::map<QString, std::string> by_address;
    for (const Host& host : kHosts) by_address[QString::fromUtf8(host.address)] = line_of(host);
    std::vector<std::string> lines;
    for (const QString& address : addresses) lines.push_back(by_address.at(address));
    return lines;
}

// Keeps the order of kHosts, which is also the order in which add_hosts() fills the box. Whole-box
// comparisons depend on that.
QStringList all_addresses() {
    QStringList addresses;
    for (const Host& host : kHosts) addresses << QString::fromUtf8(host.address);
    return addresses;
}

// QTest::keyClicks only types Latin-1; this types any code point, one press and release each.
void type(QWidget* widget, const QString& text) {
    // Going by code points keeps a character beyond the basic plane in one key event: "\U0001F4BB"
    // is two UTF-16 units but a single click that carries both. An empty text sends no event at
    // all, so nothing is rendered for it.
    for (const char32_t c : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
}

// Select all, then delete, as a user would: both through key events.
void erase(QLineEdit* entry) {
    // Both clicks include a release, so the filter runs after the selection, with the old text,
    // and again after the deletion. The second run is the one that brings the full list back.
    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(entry, Qt::Key_Backspace);
}

// A window whose identity task never starts a sweep; the fake ping stays first on PATH all
// the same.
struct Fixture {
    // Members are built from top to bottom and destroyed in reverse. The window comes last because
    // it is given the identity's services and the address of the browser, and so it also goes
    // before them.
    FakeNet net;
    SilentIdentity identity;
    RecordingBrowser browser;
    TarnwickCorvane window{CorvaneServices{identity.services(), &browser}};

    Fixture() {
        window.show();
        window.search_entry->setFocus();
    }
    // The box of a new window is blank, without a header. Clearing first gives it the header that
    // every expected text begins with; the lines then go in as a sweep would add them.
    void add_hosts() {
        window.clear_results();
        for (const Host& host : kHosts) window.add_result(line_of(host));
    }
};

}  // namespace

class FilterTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme::apply_dark_blue(*qApp); }
    void queries_data();
    void queries();
    void every_key_release_rerenders_data();
    void every_key_release_rerenders();
    void text_set_without_a_key_waits_for_a_release();
    void filtered_box_is_not_scrolled_to_the_end();
    void key_release_before_the_first_sweep();
    void sweep_with_a_search_text();
};

// Each row holds a search text and the addresses whose lines must remain, in list order. The order
// counts because the whole text of the box is compared: "unknown" expects 200 before 100, as in
// kHosts.
void FilterTest::queries_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    const QStringList all = all_addresses();
    const QStringList none;
    const auto p = [](std::initializer_list<int> hosts) {
        QStringList addresses;
        for (const int host : hosts) addresses << "198.51.100." + QString::number(host);
        return addresses;
    };

    QTest::newRow("empty entry, placeholder showing") << QString() << all;
    QTest::newRow("capitals find small letters") << "CAFÉ" << p({35});
    QTest::newRow("capitals find mixed case") << "ROUTER/ADMIN" << p({1, 254});
    // The search covers the whole line, not just the address or the device: these nine hosts match
    // through the text in their MAC column.
    QTest::newRow("small letters find capitals") << "unknown" << p({200, 100, 199, 254, 31, 32, 33, 34, 35});
    QTest::newRow("small hex with colons finds upper-case MACs") << "aa:bb:cc" << p({1, 10, 15, 20, 150});
    QTest::newRow("small hex with dashes finds upper-case MACs") << "aa-bb-cc" << p({19});
    QTest::newRow("mixed case") << "nEtWoRk dEvIcE" << p({200, 15, 199, 20, 150});
    QTest::newRow("whole address finds longer addresses") << "198.51.100.1" << p({1, 10, 19, 100, 15, 199, 150});
    QTest::newRow("address and padding finds it alone") << "198.51.100.1 " << p({1});
    // A MAC of 17 characters is padded to 20, then comes " | ". That makes four blanks between
    // "01" and the bar, and the query has to hold exactly as many.
    QTest::newRow("across padding and separator") << "dd:01    | router" << p({1});
    QTest::newRow("single blank") << " " << all;
    QTest::newRow("column separator") << " | " << all;
    // Lines start with the address in their first column, so nothing stands before "198". If the
    // query were trimmed, it would find every host.
    QTest::newRow("leading blanks are not trimmed") << "  198" << none;
    // The device text ends the line without padding. Trimmed, this query would find the printer at
    // .2.
    QTest::newRow("trailing blank is not trimmed") << "printer " << none;
    QTest::newRow("emoji") << "\U0001F4BB" << p({19, 100});
    QTest::newRow("Hebrew") << "שלום" << p({31});
    QTest::newRow("Hebrew final letter is not its plain form") << "שלומ" << none;
    QTest::newRow("Arabic-Indic digits are not ASCII digits") << "١٩٨" << none;
    // Lower-casing turns the one character U+0130 into two, "i" and the combining dot U+0307.
    // Query and line both go through it and so agree; the plain "istanbul" below lacks the dot
    // between "i" and "s".
    QTest::newRow("dotted capital I lowers to i and a dot above") << "İstanbul" << p({32});
    QTest::newRow("i with combining dot finds dotted capital I") << "i\u0307stanbul" << p({32});
    QTest::newRow("plain i does not") << "istanbul" << none;
    // The last letter of the device text is lowered to the ordinary sigma although it ends the
    // word. The query therefore has to end in the ordinary form, and the final form in the next
    // row finds nothing.
    QTest::newRow("capital sigma lowers without context") << "οδοσ" << p({33});
    QTest::newRow("final sigma is another letter") << "οδος" << none;
    QTest::newRow("capital sharp s lowers to sharp s") << "STRAẞE" << p({34});
    QTest::newRow("sharp s is not folded to ss") << "strasse" << none;
    QTest::newRow("accents are not stripped") << "cafe" << none;
    // The line holds the single character U+00E9, while the query holds "e" followed by U+0301.
    // They look the same but are compared code by code.
    QTest::newRow("no normalisation to composed form") << "cafe\u0301" << none;
    QTest::newRow("nothing matches: header alone") << "zzz" << none;
}

void FilterTest::queries() {
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    Fixture f;
    f.add_hosts();
    // A copy, not a reference: the filter may change what the box shows but must leave the list
    // behind it alone, and later comparisons need the state from before the first key.
    const std::vector<std::string> before = f.window.all_results;

    type(f.window.search_entry, query);
    // Checked before the box, so that a character lost while typing shows up here and not as a
    // wrong filter result.
    QCOMPARE(f.window.search_entry->text(), query);
    // type() sent nothing for the empty query, so a Shift click supplies the release that renders.
    // The placeholder has to be there at that moment, because the row proves that its text is not
    // taken for a search.
    if (query.isEmpty()) {
        QVERIFY(!f.window.search_entry->placeholderText().isEmpty());
        QTest::keyClick(f.window.search_entry, Qt::Key_Shift);
    }
    QCOMPARE(f.window.result_box->toPlainText(), box_for(lines_of(expected)));
    QCOMPARE(f.window.all_results, before);

    // Emptying the entry brings every line back, in list order.
    erase(f.window.search_entry);
    QCOMPARE(f.window.search_entry->text(), QString());
    QCOMPARE(f.window.result_box->toPlainText(), box_for(before));
    QCOMPARE(f.window.all_results, before);
}

// The rows start from the entry holding "router". "routerz" no longer matches either router line,
// whereas "route" still matches both; the other keys leave the text alone and must render all the
// same.
void FilterTest::every_key_release_rerenders_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text_after");
    QTest::addColumn<bool>("routers_shown");
    QTest::newRow("printable") << int(Qt::Key_Z) << "routerz" << false;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << "route" << true;
    QTest::newRow("left arrow") << int(Qt::Key_Left) << "router" << true;
    QTest::newRow("right arrow") << int(Qt::Key_Right) << "router" << true;
    QTest::newRow("shift") << int(Qt::Key_Shift) << "router" << true;
    QTest::newRow("control") << int(Qt::Key_Control) << "router" << true;
    QTest::newRow("home") << int(Qt::Key_Home) << "router" << true;
    QTest::newRow("escape") << int(Qt::Key_Escape) << "router" << true;
    QTest::newRow("F5") << int(Qt::Key_F5) << "router" << true;
}

// After the filter, a sweep's lines arrive unfiltered and the user types into the box; one
// key (pressed, then released) brings the box back to the filtered list.
void FilterTest::every_key_release_rerenders() {
    QFETCH(int, key);
    QFETCH(QString, text_after);
    QFETCH(bool, routers_shown);
    Fixture f;
    f.add_hosts();
    type(f.window.search_entry, "router");
    QCOMPARE(f.window.result_box->toPlainText(), box_for(lines_of({"198.51.100.1", "198.51.100.254"})));

    // Of the two late lines one fits "router" and the other does not. The release must therefore
    // keep the first and drop the second, which shows that it filters the grown list and not the
    // one from the time of typing.
    const std::string late_match = discovery::format_result_line("198.51.100.77", "Unknown", "Router/Admin");
    const std::string late_other = discovery::format_result_line("198.51.100.78", "Unknown", "Network Device");
    f.window.add_result(late_match);
    f.window.add_result(late_other);
    // The box accepts typing, so its text can drift away from the list. The words typed here
    // belong to no result and have to vanish with the next render.
    QTest::keyClicks(f.window.result_box, "typed by hand");
    const QString stale = f.window.result_box->toPlainText();
    QVERIFY(stale.contains("typed by hand"));
    QVERIFY(stale.contains(QString::fromStdString(late_other)));

    f.window.search_entry->setFocus();
    // Connected only once the box is in its stale state, so the count starts at zero for the key
    // under test.
    QSignalSpy renders(f.window.result_box, &QPlainTextEdit::textChanged);
    // Press and release are sent apart. "Z" and Backspace already change the entry's text on the
    // press, and even then the box has to stay as it is.
    QTest::keyPress(f.window.search_entry, Qt::Key(key));
    QCOMPARE(f.window.result_box->toPlainText(), stale);  // a press alone renders nothing
    QCOMPARE(renders.count(), 0);
    QTest::keyRelease(f.window.search_entry, Qt::Key(key));
    QCOMPARE(f.window.search_entry->text(), text_after);

    std::vector<std::string> expected;
    if (routers_shown) {
        expected = lines_of({"198.51.100.1", "198.51.100.254"});
        // The late match comes last because filtering keeps the order of arrival.
        expected.push_back(late_match);
    }
    QCOMPARE(f.window.result_box->toPlainText(), box_for(expected));
    // The 16 hosts and both late lines are in the list, 18 in all. The words typed into the box
    // never entered it.
    QCOMPARE(f.window.all_results.size(), std::size(kHosts) + 2);

    // One render per release: as many changes as one direct call makes.
    const auto per_release = renders.count();
    // One render may emit textChanged more than once, so the count is not compared with 1. The
    // same list is rendered again directly, and both counts must agree.
    QVERIFY(per_release > 0);
    renders.clear();
    f.window.render_results(expected);
    QCOMPARE(renders.count(), per_release);
}

// Setting the text from code sends no key event, so the box keeps its old content until some
// release comes. A release without a press before it is enough.
void FilterTest::text_set_without_a_key_waits_for_a_release() {
    Fixture f;
    f.add_hosts();
    const QString unfiltered = f.window.result_box->toPlainText();
    f.window.search_entry->setText("camera");
    QCOMPARE(f.window.result_box->toPlainText(), unfiltered);
    QTest::keyRelease(f.window.search_entry, Qt::Key_Right);
    QCOMPARE(f.window.result_box->toPlainText(), box_for(lines_of({"198.51.100.10"})));

    // Cleared back to its placeholder: every line again, at the next release.
    f.window.search_entry->clear();
    QVERIFY(!f.window.search_entry->placeholderText().isEmpty());
    QTest::keyRelease(f.window.search_entry, Qt::Key_Shift);
    QCOMPARE(f.window.result_box->toPlainText(), unfiltered);
}

void FilterTest::filtered_box_is_not_scrolled_to_the_end() {
    Fixture f;
    f.window.clear_results();
    // 254 lines are more than the box can show at once. Without a scroll range, top and end would
    // be the same position and the checks below would prove nothing.
    for (int host = 1; host <= 254; ++host)
        f.window.add_result(
            discovery::format_result_line("198.51.100." + std::to_string(host), "Unknown", "Network Device"));
    QScrollBar* bar = f.window.result_box->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // The entry is empty, so this release renders the very same lines. Only the scroll position
    // tells that the box was rebuilt, and it is now at the top.
    QTest::keyClick(f.window.search_entry, Qt::Key_Shift);
    QCOMPARE(f.window.result_box->toPlainText(), box_for(f.window.all_results));
    QCOMPARE(bar->value(), 0);

    // A line added afterwards scrolls the box to its end again.
    f.window.add_result(discovery::format_result_line("198.51.100.255", "Unknown", "Network Device"));
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
}

// Rendering an empty list still writes the header, so the first release turns a blank box into a
// headed one. A search text changes nothing about that while there are no results.
void FilterTest::key_release_before_the_first_sweep() {
    Fixture f;
    QCOMPARE(f.window.result_box->toPlainText(), QString());
    QTest::keyClick(f.window.search_entry, Qt::Key_Shift);
    QCOMPARE(f.window.result_box->toPlainText(), kHeader);
    type(f.window.search_entry, "198");
    QCOMPARE(f.window.result_box->toPlainText(), kHeader);
    QVERIFY(f.window.all_results.empty());
}

void FilterTest::sweep_with_a_search_text() {
    Fixture f;
    // "100.7" matches .7 and .70 but neither .5 nor .9. Each group, the fast hosts and the held
    // ones, thus has one host that passes the filter and one that does not.
    f.net.add_host("198.51.100.5", 0);
    f.net.add_host("198.51.100.7", 0);
    f.net.hold_host("198.51.100.70");  // the slow ones: until the test lets them answer
    f.net.hold_host("198.51.100.9");
    f.window.ip_entry->setText("198.51.100.");
    type(f.window.search_entry, "100.7");

    QTest::mouseClick(f.window.scan_btn, Qt::LeftButton);
    QVERIFY(sweep_running(f.window));
    QCOMPARE(f.window.result_box->toPlainText(), kHeader);
    QCOMPARE(f.window.search_entry->text(), "100.7");

    // The fast hosts arrive unfiltered, and the box follows them to its end.
    QTRY_COMPARE_WITH_TIMEOUT(f.window.all_results.size(), std::size_t{2}, FakeNet::sweep_timeout_ms(20000));
    // Two pings are still held, so the sweep cannot have ended. The checks that follow are about
    // filtering in the middle of a sweep.
    QVERIFY(sweep_running(f.window));
    QCOMPARE(f.window.result_box->toPlainText(), box_for(f.window.all_results));
    const std::vector<std::string> fast = f.window.all_results;
    // The two fast hosts may arrive in either order, so the line is picked by its address. The
    // reference points into the copy `fast`, which stays put while all_results grows.
    const std::string& line_7 = QString::fromStdString(fast[0]).startsWith("198.51.100.7 ") ? fast[0] : fast[1];

    f.window.search_entry->setFocus();
    QTest::keyClick(f.window.search_entry, Qt::Key_Left);
    QCOMPARE(f.window.all_results.size(), std::size_t{2});  // the slow hosts are still pending
    QCOMPARE(f.window.result_box->toPlainText(), box_for({line_7}));

    // The slow ones come after the filtered view, unfiltered; the next release filters them.
    f.net.release_host("198.51.100.70");
    f.net.release_host("198.51.100.9");
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(f.window), FakeNet::sweep_timeout_ms(30000));
    QCOMPARE(f.window.all_results.size(), std::size_t{4});
    std::vector<std::string> shown{line_7};
    // The box holds the filtered view, which is .7 alone, followed by the two new lines from index
    // 2 on, in the order they came. The line of .5 stays hidden because adding lines does not
    // rebuild the box.
    shown.insert(shown.end(), f.window.all_results.begin() + 2, f.window.all_results.end());
    QCOMPARE(f.window.result_box->toPlainText(), box_for(shown));
    QTest::keyClick(f.window.search_entry, Qt::Key_Right);
    std::vector<std::string> filtered;
    // No blank follows the address this time, so the prefix takes both .7 and .70.
    for (const std::string& line : f.window.all_results)
        if (QString::fromStdString(line).startsWith("198.51.100.7")) filtered.push_back(line);
    QCOMPARE(filtered.size(), std::size_t{2});
    QCOMPARE(f.window.result_box->toPlainText(), box_for(filtered));

    // A new sweep empties the box and heads it afresh; the search text stays.
    QTest::mouseClick(f.window.scan_btn, Qt::LeftButton);
    QCOMPARE(f.window.result_box->toPlainText(), kHeader);
    QVERIFY(f.window.all_results.empty());
    QCOMPARE(f.window.search_entry->text(), "100.7");
    // Waits for the second sweep as well, so that it is over before the fixture takes down the
    // window and the fake network.
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(f.window), FakeNet::sweep_timeout_ms(30000));
}

// Q_OBJECT is used inside a .cpp here, so the generated moc code has to be included after the
// class for its slots to be found and linked.
QTEST_MAIN(FilterTest)
#include "tst_filter.moc"
