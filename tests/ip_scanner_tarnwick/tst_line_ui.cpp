// What the result box tells and offers about one line: its tooltip, its context menu,
// double-clicks that take a whole address or MAC, and Qt's own texts in Hebrew.
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "discovery/mac_vendor.h"
#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/line_actions.h"
#include "ip_scanner_tarnwick/line_tooltip.h"
#include "ip_scanner_tarnwick/qt_translation.h"
#include "ip_scanner_tarnwick/results_export.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"
#include "support/fake_identity.h"
#include "support/fake_net.h"
#ifndef _WIN32
#include "support/proc_entries.h"
#endif
#include "support/window_helpers.h"

#ifdef _WIN32
#include "platform/process.h"
#include "platform/qt/remote_desktop.h"
#endif

// Lets a test table hold optional strings as a column type, so that addColumn and QFETCH can store
// and fetch them. The macro has to stand outside any namespace and before its first use.
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

// Documentation addresses: nothing is ever sent to them.
constexpr auto kThisPc = "192.0.2.10";
constexpr auto kGateway = "192.0.2.1";
constexpr auto kCiscoMac = "00-00-0C-12-34-56";  // an OUI of Cisco's
// The 02 in the first octet is the bit for a locally administered address. Such a MAC has no
// registered maker, so its tooltip row says that it is private.
constexpr auto kPrivateMac = "02-11-22-33-44-55";
constexpr auto kUnassignedMac = "FC-FF-FF-01-02-03";  // an OUI nobody holds

// The Hebrew literals are UTF-8 bytes; this turns them into the QStrings that menus and tooltips
// are compared with.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }
std::string line(const std::string& address, const std::string& mac, const std::string& device = "Network Device") {
    return discovery::format_result_line(address, mac, device);
}

// The reverse lookup of the tests: answers from a table, each answer held until the test
// lets it go. The lookup threads are never waited for by the window, so they hold this by a
// shared pointer and it outlives every window.
struct FakeNames {
    // Guards `answers` and `asked`, which the lookup threads and the test thread both use.
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> answers;
    // Counted before the lookup stops at the gate, so a lookup that hangs is already included.
    std::map<std::string, int> asked;
    Gate answer;
    // Goes up once a lookup has passed the gate but before its answer is returned. A test that has
    // seen the count must still wait for the name itself to reach the window. It is atomic because
    // tests read it without the mutex.
    std::atomic<int> finished{0};

    // Reading an address that nobody asked about adds an entry of zero, which leaves total_asked()
    // as it was.
    int times_asked(const std::string& address) {
        std::lock_guard lock(mutex);
        return asked[address];
    }
    int total_asked() {
        std::lock_guard lock(mutex);
        int total = 0;
        for (const auto& [address, count] : asked) total += count;
        return total;
    }
    // Builds the function handed to the window. The lambda holds its own shared pointer, so a
    // lookup that ends after its window and its test still finds the table and the gate.
    static std::function<std::optional<std::string>(const std::string&)> service(std::shared_ptr<FakeNames> names) {
        return [names](const std::string& address) {
            std::optional<std::string> answer;
            {
                // The lock ends with this block, before the wait at the gate. Held any longer, one
                // hanging lookup would block the test thread in times_asked() and the gate would
                // not be opened.
                std::lock_guard lock(names->mutex);
                ++names->asked[address];
                // An address without an entry leaves the answer empty, which stands for a resolver
                // that knows no name.
                if (const auto found = names->answers.find(address); found != names->answers.end())
                    answer = found->second;
            }
            names->answer.wait();
            ++names->finished;
            return answer;
        };
    }
};

// A window whose identity task has posted the local line and then waits at the WAN lookup
// (so it starts no sweep), with the gateway and names of the test.
struct Fixture {
    FakeNet net;
    Gate wan;
    FakeIdentity identity;
    RecordingBrowser browser;
    std::shared_ptr<FakeNames> names = std::make_shared<FakeNames>();
    // Read through `this` each time the window asks for it, so the fixture has to stay where it
    // was built as long as the window lives.
    std::optional<std::string> gateway = kGateway;
    std::unique_ptr<TarnwickCorvane> window;

    // `give_up` is how long the window waits for a name. Everything is set on the identity and the
    // services before the window is made, because its identity task starts with it.
    explicit Fixture(std::chrono::milliseconds give_up = std::chrono::seconds(2)) {
        identity.local_address = kThisPc;
        identity.before_wan_reply = &wan;
        CorvaneServices services{identity.services(), &browser};
        services.default_gateway = [this] { return gateway; };
        services.reverse_name = FakeNames::service(names);
        services.reverse_name_give_up = give_up;
        window = std::make_unique<TarnwickCorvane>(std::move(services));
        window->show();
        QTRY_COMPARE(window->local_details->text(), QString("testpc | ") + kThisPc);
    }
    // Both gates open before the window goes: held lookups can end, and the identity task no
    // longer waits at the WAN lookup. The tooltip belongs to the application, so it is hidden here
    // to keep it out of the next test.
    ~Fixture() {
        names->answer.open();
        wan.open();
        window.reset();
        QToolTip::hideText();
    }

    QPlainTextEdit* box() { return window->result_box; }
    // Clearing writes the column line as block 0 and the rule as block 1. The first result is
    // therefore block 2, which is why the tests hover at(2) for it.
    void show_lines(const std::vector<std::string>& lines) {
        window->clear_results();
        for (const std::string& l : lines) window->add_result(l);
    }
    // Where the pointer is on column `column` of the box's line `number` (0: the column line).
    QPoint at(int number, int column = 3) {
        // A cursor position counts from the start of the document, so the column is added to the
        // start of the block. cursorRect() answers in viewport coordinates, the same ones the
        // events below are sent with.
        QTextCursor cursor(box()->document()->findBlockByNumber(number));
        cursor.setPosition(cursor.block().position() + column);
        return box()->cursorRect(cursor).center();
    }
    // The tooltip's rows after hovering `pos`; empty when none shows. Qt takes a moment to
    // hide a tooltip, so the one of an earlier hover goes first.
    QStringList hover(const QPoint& pos) {
        QToolTip::hideText();
        (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); });
        // The event is sent, not posted, so the tooltip has been handled by the time sendEvent()
        // returns and its rows can be read at once.
        QHelpEvent event(QEvent::ToolTip, pos, box()->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(box()->viewport(), &event);
        return tooltip_rows();
    }
    // A hover without waiting for the tooltip of the one before to go.
    void point_at(const QPoint& pos) {
        QHelpEvent event(QEvent::ToolTip, pos, box()->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(box()->viewport(), &event);
    }
    // The tooltip is rich text. Reading it back as plain text turns escaped characters into the
    // ones the user sees, and both kinds of line break end up as separate rows. No visible tooltip
    // gives no rows.
    static QStringList tooltip_rows() {
        if (!QToolTip::isVisible()) return {};
        QString plain = QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
        plain.replace(QChar::LineSeparator, '\n');
        return plain.split('\n', Qt::SkipEmptyParts);
    }
    // menu_at() leaves the menu to its caller, so each helper that builds one also destroys it.
    // Separators are written as "|" so that their places are compared too.
    QStringList menu_texts(const QPoint& pos) {
        std::unique_ptr<QMenu> menu(window->line_actions->menu_at(pos));
        QStringList texts;
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QString("|") : action->text());
        return texts;
    }
    // Qt's own menu, made anew for the box as it is at that moment. It serves as the expected tail
    // of the line menu without fixing Qt's texts in the tests.
    QStringList standard_texts() {
        std::unique_ptr<QMenu> menu(box()->createStandardContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QString("|") : action->text());
        return texts;
    }
    // Finds the item by its text and triggers it as a click would, without opening the menu. A
    // disabled or absent item marks the test as failed, but it ends this helper only and the
    // caller runs on.
    void trigger(const QPoint& pos, const QString& item) {
        std::unique_ptr<QMenu> menu(window->line_actions->menu_at(pos));
        for (QAction* action : menu->actions())
            if (action->text() == item) {
                QVERIFY(action->isEnabled());
                action->trigger();
                return;
            }
        QFAIL(qPrintable("no item " + item));
    }
};

// Items that concern the line come first, and the two for the whole list last. The same two are
// all that remains where no result line is under the pointer.
QStringList line_items() {
    QStringList items{text("העתק כתובת IP"), text("העתק כתובת MAC"), text("העתק שורה"), text("פתח בדפדפן (http)"),
                      text("פתח בדפדפן (https)")};
#ifdef _WIN32
    items << text("שולחן עבודה מרוחק");
#endif
    return items << text("העתק את כל התוצאות") << text("שמור תוצאות כקובץ…");
}

QStringList texts_of(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QString("|") : action->text());
    return texts;
}

// The modal widget that `act` opens, handed to `answer` (which closes it) from the event
// loop that it runs; false when none opened.
template <typename Widget, typename Act, typename Answer>
bool answer_modal(Act act, Answer answer) {
    // `act` does not return while the modal widget is open, so the answer has to come from inside
    // its event loop. The timer fires there and looks for a modal widget of the wanted type.
    // `answer` must close it, or `act` would not come back.
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* widget = qobject_cast<Widget*>(QApplication::activeModalWidget())) {
            // Stopped before the answer, because closing a dialog may run events again and a
            // second tick would answer twice.
            poll.stop();
            seen = true;
            answer(widget);
        }
    });
    poll.start(20);
    act();
    // Still false when `act` came back without such a widget having been found, so a dialog that
    // never opened fails the caller's check.
    return seen;
}

// Saving without a dialog: the file chosen is `path` (empty: cancelled); what was proposed
// and every failure shown are kept.
struct RecordedSave {
    QString path;
    QStringList proposed;
    QStringList failures;
    // Both functions write into this object through `this`, so it has to live for as long as a
    // save may still be triggered. With an empty `path` the first one acts as a cancelled dialog.
    LineActions::SaveDialogs dialogs() {
        return {[this](QWidget*, const QString& offered) {
                    proposed << offered;
                    return path;
                },
                [this](QWidget*, const QString& message) { failures << message; }};
    }
};

// A file that cannot be opened gives an empty array, so comparing it with expected content fails
// without a check of its own.
QByteArray file_content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class LineUiTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme::apply_dark_blue(*qApp); }
    void tooltip_rows_data();
    void tooltip_rows();
    void host_only_the_neighbour_table_showed();
    void name_arrives_while_shown();
    void name_asked_once_per_address_and_sweep();
    void name_that_never_comes_is_given_up();
    void name_rows_data();
    void name_rows();
    void names_are_shown_on_one_short_line_data();
    void names_are_shown_on_one_short_line();
    void tooltip_hides_when_the_line_changes();
    void hung_lookups_never_starve_the_sweep();
    void closing_does_not_wait_for_a_lookup();
    void menu_on_a_line();
    void menu_actions_data();
    void menu_actions();
    void menu_off_a_line_data();
    void menu_off_a_line();
    void right_click_opens_the_menu();
    void export_carries_the_names_known_now();
    void save_results_as_csv();
    void save_cancelled_or_failing();
    void qt_save_dialog_and_message_box();
    void menus_read_right_to_left();
    void sweep_lines_are_not_undone();
    void double_click_takes_the_whole_field_data();
    void double_click_takes_the_whole_field();
    void qt_texts_in_hebrew();
#ifdef _WIN32
    void remote_desktop_from_the_system_folder();
#endif
};

void LineUiTest::tooltip_rows_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QStringList>("rows");
    // The name is passed with its length, so nothing here relies on a null at its end. Taking the
    // expected text from the lookup keeps the row right if the table words the maker differently.
    const QString cisco = text("יצרן: ") + QString::fromUtf8(discovery::lookup_mac_vendor(kCiscoMac).name.data(),
                                                             discovery::lookup_mac_vendor(kCiscoMac).name.size());
    const QString private_mac = text("כתובת MAC פרטית (אקראית)");
    const QString this_pc = text("המחשב הזה");
    const QString router = text("נתב (שער ברירת מחדל)");
    QTest::newRow("known OUI") << "192.0.2.7" << kCiscoMac << QStringList{cisco};
    QTest::newRow("private MAC") << "192.0.2.7" << kPrivateMac << QStringList{private_mac};
    QTest::newRow("unknown OUI") << "192.0.2.7" << kUnassignedMac << QStringList{text("יצרן: לא ידוע")};
    // The same maker as in the first row. Neither the case of the hex digits nor the separator may
    // matter to the lookup.
    QTest::newRow("lower case, colons") << "192.0.2.7"
                                        << "00:00:0c:12:34:56" << QStringList{cisco};
    QTest::newRow("this PC") << kThisPc << "Unknown" << QStringList{this_pc};
    // Two facts about one line make two rows, the maker first and the router after it.
    QTest::newRow("gateway") << kGateway << kCiscoMac << QStringList{cisco, router};
    QTest::newRow("address that begins with this PC's") << "192.0.2.100"
                                                        << "Unknown" << QStringList{};
    QTest::newRow("address that begins with the gateway's") << "192.0.2.11" << kPrivateMac << QStringList{private_mac};
    QTest::newRow("nothing known") << "192.0.2.7"
                                   << "Unknown" << QStringList{};
}

void LineUiTest::tooltip_rows() {
    QFETCH(QString, address);
    QFETCH(QString, mac);
    QFETCH(QStringList, rows);
    // The expected rows were built from this lookup. Were the OUI not in the table, they would
    // hold an empty name and the comparison would lose its meaning.
    QCOMPARE(discovery::lookup_mac_vendor(kCiscoMac).kind, discovery::MacKind::known_vendor);
    Fixture f;
    const std::string shown = line(address.toStdString(), mac.toStdString());
    // The line under test is the second result and so block 3. The gate for names is closed the
    // whole time, so no name row can appear beside the expected ones.
    f.show_lines({line("192.0.2.99", kCiscoMac), shown});
    const QString before = f.box()->toPlainText();
    QCOMPARE(f.hover(f.at(3)), rows);
    QCOMPARE(f.box()->toPlainText(), before);  // the line itself never changes
    QCOMPARE(f.window->all_results, (std::vector<std::string>{line("192.0.2.99", kCiscoMac), shown}));
    // Off the lines: the header, and the empty space below the last line.
    QCOMPARE(f.hover(f.at(0)), QStringList{});
    QCOMPARE(f.hover(QPoint(20, f.box()->viewport()->height() - 5)), QStringList{});
}

// The text "(no ping)" at the end of the device column adds a row that explains it. The row exists
// in the tooltip alone: the export keeps the device text as listed.
void LineUiTest::host_only_the_neighbour_table_showed() {
    Fixture f;
    const std::string seen = line("192.0.2.7", "00:00:0C:12:34:56", "\U0001F4BB PC (no ping)");
    f.show_lines({line("192.0.2.8", kCiscoMac), seen});
    const QStringList rows = f.hover(f.at(3));
    QCOMPARE(rows.size(), 2);  // the vendor's, then this one
    QCOMPARE(rows.last(), text("לא ענה לפינג, נמצא בטבלת השכנים של המחשב"));
    QVERIFY(!f.hover(f.at(2)).contains(rows.last()));
    // Row 0 of the table is the column line and row 1 the other host, so this host is row 2. The
    // empty second argument stands for no known names, and the MAC keeps its colons.
    const QStringList exported = results_table(f.window->all_results, {}).at(2);
    QCOMPARE(exported.at(0), QString("192.0.2.7"));
    QCOMPARE(exported.at(1), QString("00:00:0C:12:34:56"));
    QCOMPARE(exported.at(4), QString::fromUtf8("\U0001F4BB PC (no ping)"));
}

void LineUiTest::name_arrives_while_shown() {
    Fixture f;
    {
        std::lock_guard lock(f.names->mutex);
        // The tooltip is shown as rich text, so the name has to be escaped on its way in.
        // Unescaped, "<b>" would be taken for a tag and be absent from the row read back.
        f.names->answers["192.0.2.7"] = "<b>nas</b>&.lan";  // shown as it is, never as markup
    }
    f.show_lines({line("192.0.2.7", kPrivateMac)});
    const QString private_mac = text("כתובת MAC פרטית (אקראית)");
    // The lookup is still held, so the tooltip opens with what is known at once and does not wait
    // for the name.
    QCOMPARE(f.hover(f.at(2)), QStringList{private_mac});
    // Right to left, in the window's faces.
    QVERIFY(QToolTip::text().contains("dir=\"rtl\""));
    QCOMPARE(QToolTip::font().families(), theme::font(theme::Face::Arial, 13).families());
    QTRY_COMPARE(f.names->times_asked("192.0.2.7"), 1);
    f.names->answer.open();
    // No new hover in between: the open tooltip takes in the name when it arrives. The hover after
    // it then shows that the name was kept.
    QTRY_COMPARE(Fixture::tooltip_rows(), (QStringList{private_mac, text("שם: <b>nas</b>&.lan")}));
    QCOMPARE(f.hover(f.at(2)), (QStringList{private_mac, text("שם: <b>nas</b>&.lan")}));
}

void LineUiTest::name_asked_once_per_address_and_sweep() {
    Fixture f;
    {
        std::lock_guard lock(f.names->mutex);
        f.names->answers["192.0.2.7"] = "printer.lan";
    }
    f.names->answer.open();
    f.show_lines({line("192.0.2.7", "Unknown"), line("192.0.2.8", "Unknown")});
    f.hover(f.at(2));
    // Each attempt hovers anew until the answer has come through the event loop. The extra hovers
    // do no harm, since one lookup per address is exactly what this test demands.
    QTRY_COMPARE(f.hover(f.at(2)), QStringList{text("שם: printer.lan")});
    f.hover(f.at(2));
    QCOMPARE(f.hover(f.at(3)), QStringList{});  // asked, no name
    QTRY_COMPARE(f.names->finished.load(), 2);
    f.hover(f.at(3));
    // Both lines were hovered several times after their first lookup. "No name" has to be
    // remembered just as a name is, or the second address would be asked again on each hover.
    QCOMPARE(f.names->times_asked("192.0.2.7"), 1);
    QCOMPARE(f.names->times_asked("192.0.2.8"), 1);

    // A new sweep asks again (nobody answers the fake ping, so the lines are the test's).
    f.window->start_scan();
    // The line is put back by hand with the same address. A count of 2 can then only come from the
    // sweep having dropped what was known.
    f.show_lines({line("192.0.2.7", "Unknown")});
    QCOMPARE(f.window->line_tooltip->known_name("192.0.2.7"), QString());  // forgotten
    f.hover(f.at(2));  // the answer may be there at once: the lookup runs beside the window
    QTRY_COMPARE(f.names->times_asked("192.0.2.7"), 2);
    QTRY_COMPARE(f.hover(f.at(2)), QStringList{text("שם: printer.lan")});
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(*f.window), FakeNet::sweep_timeout_ms(10000));
}

void LineUiTest::name_that_never_comes_is_given_up() {
    // A give-up time of 100 ms instead of the fixture's usual two seconds keeps the wait below
    // short.
    Fixture f(std::chrono::milliseconds(100));
    {
        std::lock_guard lock(f.names->mutex);
        f.names->answers["192.0.2.7"] = "late.lan";
    }
    f.show_lines({line("192.0.2.7", kPrivateMac)});
    const QStringList without_name{text("כתובת MAC פרטית (אקראית)")};
    QCOMPARE(f.hover(f.at(2)), without_name);
    // At 300 ms the wait is three times the give-up time, so the window has settled on "no name"
    // before the gate opens and the late answer comes.
    QTest::qWait(300);  // past the give-up time; the lookup still hangs
    f.names->answer.open();
    QTRY_COMPARE(f.names->finished.load(), 1);
    QTest::qWait(50);  // the answer's post has run by now, and was dropped
    QCOMPARE(f.hover(f.at(2)), without_name);
    QCOMPARE(f.names->times_asked("192.0.2.7"), 1);  // given up is an answer: not asked again
}

// One row per mix of sources. At most one name is shown, DNS before mDNS before NetBIOS, and the
// last two are marked with their source. The workgroup has a row of its own whichever name wins,
// even when there is no name.
void LineUiTest::name_rows_data() {
    QTest::addColumn<std::optional<std::string>>("dns");
    QTest::addColumn<std::optional<std::string>>("mdns");
    QTest::addColumn<std::optional<std::string>>("netbios");
    QTest::addColumn<std::optional<std::string>>("workgroup");
    QTest::addColumn<QStringList>("rows");
    const std::optional<std::string> none;
    const QString workgroup = text("קבוצת עבודה: WORKGROUP");
    QTest::newRow("by DNS") << std::optional<std::string>("nas.home.lan") << none << none << none
                            << QStringList{text("שם: nas.home.lan")};
    QTest::newRow("by mDNS") << none << std::optional<std::string>("MacBook-Air.local") << none << none
                             << QStringList{text("שם (mDNS): MacBook-Air.local")};
    QTest::newRow("by NetBIOS, with its workgroup")
        << none << none << std::optional<std::string>("DESKTOP-7Q2K9LM") << std::optional<std::string>("WORKGROUP")
        << QStringList{text("שם (NetBIOS): DESKTOP-7Q2K9LM"), workgroup};
    QTest::newRow("DNS first, the workgroup still")
        << std::optional<std::string>("pc.lan") << std::optional<std::string>("pc.local")
        << std::optional<std::string>("PC") << std::optional<std::string>("WORKGROUP")
        << QStringList{text("שם: pc.lan"), workgroup};
    QTest::newRow("mDNS before NetBIOS") << none << std::optional<std::string>("pc.local")
                                         << std::optional<std::string>("PC") << none
                                         << QStringList{text("שם (mDNS): pc.local")};
    QTest::newRow("a workgroup alone") << none << none << none << std::optional<std::string>("WORKGROUP")
                                       << QStringList{workgroup};
    QTest::newRow("nothing") << none << none << none << none << QStringList{};
}

void LineUiTest::name_rows() {
    QFETCH(std::optional<std::string>, dns);
    QFETCH(std::optional<std::string>, mdns);
    QFETCH(std::optional<std::string>, netbios);
    QFETCH(std::optional<std::string>, workgroup);
    QFETCH(QStringList, rows);
    // A static function that needs no window. The four values go in by position, so the order here
    // has to match the members: DNS, mDNS, NetBIOS, workgroup.
    QCOMPARE(LineTooltip::name_rows({dns, mdns, netbios, workgroup}), rows);
}

void LineUiTest::names_are_shown_on_one_short_line_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("row");  // empty: no name row
    // A line separator inside a name would start a new row, and that row would read just like the
    // window's own row for the router. Turned into a blank, it leaves everything on the name's
    // row.
    QTest::newRow("a router's row after a line separator")
        << text("pc\u2028נתב (שער ברירת מחדל)") << text("שם: pc נתב (שער ברירת מחדל)");
    QTest::newRow("this PC's row after a paragraph separator") << text("pc\u2029המחשב הזה") << text("שם: pc המחשב הזה");
    // The override character would make the text after it display backwards. It becomes a blank,
    // so the letters keep the order they were sent in.
    QTest::newRow("right-to-left override") << text("evil\u202egnp.exe") << text("שם: evil gnp.exe");
    // Each control character becomes one blank: the escape before "[2J" and the backspace between
    // "b" and "c".
    QTest::newRow("escape and backspace") << "a\x1b[2Jb\bc" << text("שם: a [2Jb c");
    // Names are cut after 63 characters and given an ellipsis, so 253 letters become 64 characters
    // in all.
    QTest::newRow("253 characters") << QString(253, 'n') << text("שם: ") + QString(63, 'n') + QChar(0x2026);
    // An address or a MAC in place of a name gives no name row at all. The line shows those
    // already, and as a name they could contradict it.
    QTest::newRow("an IPv4 address") << "192.168.77.1"
                                     << "";
    QTest::newRow("a MAC") << "02-77-00-00-00-01"
                           << "";
}

void LineUiTest::names_are_shown_on_one_short_line() {
    QFETCH(QString, name);
    QFETCH(QString, row);
    Fixture f;
    {
        std::lock_guard lock(f.names->mutex);
        f.names->answers["192.0.2.7"] = name.toStdString();
    }
    f.names->answer.open();
    f.show_lines({line("192.0.2.7", kPrivateMac)});
    const QString private_mac = text("כתובת MAC פרטית (אקראית)");
    f.hover(f.at(2));
    QTRY_COMPARE(f.names->finished.load(), 1);
    // mid(4) takes off the label, which is two letters, a colon and a blank. What is left is the
    // name as the window keeps it, so it is stored in its shortened form and not just displayed
    // that way.
    QTRY_COMPARE(f.window->line_tooltip->known_name("192.0.2.7"), row.isEmpty() ? QString() : row.mid(4));
    QCoreApplication::processEvents();  // the tooltip's own update
    QStringList rows{private_mac};
    if (!row.isEmpty()) rows << row;
    QCOMPARE(Fixture::tooltip_rows(), rows);
    QCOMPARE(f.hover(f.at(2)), rows);
    // One short line: not wider than the box it stands over, however long the name.
    QVERIFY(QFontMetrics(QToolTip::font()).horizontalAdvance(rows.last()) < f.box()->width());
}

void LineUiTest::tooltip_hides_when_the_line_changes() {
    Fixture f;
    {
        std::lock_guard lock(f.names->mutex);
        f.names->answers["192.0.2.7"] = "pc.lan";
    }
    // The router is first and the other host second. Swapping them below puts a different host
    // under a pointer that has not moved.
    f.show_lines({line(kGateway, kCiscoMac), line("192.0.2.7", kPrivateMac)});
    QVERIFY(f.hover(f.at(2)).contains(text("נתב (שער ברירת מחדל)")));
    // Another line comes under the pointer: the router's rows go.
    f.show_lines({line("192.0.2.7", kPrivateMac), line(kGateway, kCiscoMac)});
    // The old rows would now describe the wrong host, so the tooltip must go without any movement
    // of the mouse.
    QTRY_VERIFY(!QToolTip::isVisible());
    // A name that arrives meanwhile is kept for its line.
    f.hover(f.at(2));
    f.names->answer.open();
    QTRY_COMPARE(f.names->finished.load(), 2);  // the router's and this one's
    QTRY_COMPARE(f.hover(f.at(2)), (QStringList{text("כתובת MAC פרטית (אקראית)"), text("שם: pc.lan")}));

    // Scrolling moves another line under the pointer too.
    std::vector<std::string> many;
    // Sixty lines do not fit into the box, so it can be scrolled.
    for (int i = 1; i <= 60; ++i) many.push_back(line("192.0.2." + std::to_string(i), kCiscoMac));
    f.show_lines(many);
    f.box()->verticalScrollBar()->setValue(0);
    QVERIFY(!f.hover(f.at(5)).isEmpty());
    // The scroll bar of a QPlainTextEdit counts lines: ten steps put block 15 where block 5 was
    // hovered.
    f.box()->verticalScrollBar()->setValue(10);
    QTRY_VERIFY(!QToolTip::isVisible());
}

// A resolver that never answers (three dead name servers, as it were) and every line
// hovered in three sweeps: the lookups hold the pool's threads and nothing more, and every
// sweep still lists every host with its MAC and device type.
void LineUiTest::hung_lookups_never_starve_the_sweep() {
    Fixture f;
    QTcpServer printer;  // every host's port 9100, on loopback: "Printer"
    QVERIFY(printer.listen(QHostAddress::AnyIPv4, 9100));
    // One signal may stand for several waiting connections, so they are taken until none is left.
    // They are then dropped without a word, as an accepted connection is enough.
    QObject::connect(&printer, &QTcpServer::newConnection, &printer, [&printer] {
        while (QTcpSocket* connection = printer.nextPendingConnection()) connection->deleteLater();
    });
    const int hosts = 24;
    std::vector<std::string> expected;
    for (int i = 1; i <= hosts; ++i) {
        const QString address = QString("127.0.0.%1").arg(i);
        // The host's number as two hex digits: host 10 ends in "0a". The arp output has it in
        // lower case while the expected line has it in upper case, as the list shows MACs.
        const QString mac = QString("02:77:00:00:00:%1").arg(i, 2, 16, QChar('0'));
        f.net.add_host(address);
        f.net.set_arp_output(address, "? (" + address.toUtf8() + ") at " + mac.toUtf8() + " [ether] on lo\n");
        expected.push_back(discovery::format_result_line(address.toStdString(), mac.toUpper().toStdString(),
                                                         "\U0001F5A8\uFE0F Printer"));
    }
    // Hosts are listed in the order they answer, which changes from sweep to sweep. Both lists are
    // sorted to be compared, and binary_search needs that order.
    std::sort(expected.begin(), expected.end());
#ifndef _WIN32
    // Taken before the first sweep, as the base for the check after each sweep that no threads
    // pile up.
    const int threads_before = thread_count();
#endif
    f.window->ip_entry->setText("127.0.0.");
    for (int sweep = 0; sweep < 3; ++sweep) {
        f.window->start_scan();
        // Hover the lines as they come, and all of them once the sweep is done.
        while (sweep_running(*f.window)) {
            // Starts at block 2, after the column line and the rule. Each pass hovers all lines
            // again, which asks for as many lookups as a restless user could cause.
            for (int n = 2; n < f.box()->document()->blockCount(); ++n) f.point_at(f.at(n));
            // Runs the event loop, without which neither results nor the end of the sweep could
            // reach the window.
            QTest::qWait(20);
        }
        int hovered = 0;
        // Bounded by the number of results and not by the blocks, since the text ends with a
        // newline and so has an empty last block.
        for (int n = 2; n < 2 + static_cast<int>(f.window->all_results.size()); ++n) {
            QTextCursor cursor(f.box()->document()->findBlockByNumber(n));
            // Moving the caret there scrolls the line into view. The place of a line outside the
            // viewport would not be one the pointer can be at.
            f.box()->setTextCursor(cursor);
            f.box()->ensureCursorVisible();
            f.point_at(f.at(n));
            // The row about the MAC needs no lookup, so it has to show although all lookups hang.
            if (Fixture::tooltip_rows().contains(text("כתובת MAC פרטית (אקראית)"))) ++hovered;
        }
        QCOMPARE(hovered, static_cast<int>(f.window->all_results.size()));
        std::vector<std::string> found = f.window->all_results;
        std::sort(found.begin(), found.end());
        // Missing and unexpected lines are gathered separately because they are judged
        // differently: a few hosts may be missing, but a listed line must be one of the expected
        // ones in full.
        QStringList missing;
        QStringList unexpected;
        for (const std::string& l : expected)
            if (!std::binary_search(found.begin(), found.end(), l)) missing << QString::fromStdString(l);
        for (const std::string& l : found)
            if (!std::binary_search(expected.begin(), expected.end(), l)) unexpected << QString::fromStdString(l);
        // Wine fails a process start now and then (FakeNet::missing_starts_allowed): a host
        // whose ping or arp could not start is missing; whatever is listed is whole.
        QVERIFY2(unexpected.isEmpty() && missing.size() <= FakeNet::missing_starts_allowed(),
                 qPrintable(QString("sweep %1: missing %2; unexpected %3")
                                .arg(sweep)
                                .arg(missing.join(", "), unexpected.join(", "))));
        // Four lookups hang for good; every other one was dropped while it waited.
        QTRY_COMPARE(f.names->total_asked(), 4);
#ifndef _WIN32
        // At most the four hanging lookups may remain above the count from the start, after the
        // third sweep just as after the first. The retry gives the sweep's own threads time to
        // end.
        QTRY_VERIFY2(thread_count() <= threads_before + 4,
                     qPrintable(QString::number(thread_count() - threads_before)));
#endif
    }
}

void LineUiTest::closing_does_not_wait_for_a_lookup() {
    // Built by hand and not with Fixture, whose destructor opens the gate for names first. Here
    // the window has to go while a lookup is still held.
    auto names = std::make_shared<FakeNames>();
    FakeNet net;
    Gate wan;
    FakeIdentity identity;
    identity.local_address = kThisPc;
    identity.before_wan_reply = &wan;
    CorvaneServices services{identity.services(), nullptr};
    services.reverse_name = FakeNames::service(names);
    auto window = std::make_unique<TarnwickCorvane>(std::move(services));
    window->show();
    window->clear_results();
    window->add_result(line("192.0.2.7", kCiscoMac));
    QTextCursor cursor(window->result_box->document()->findBlockByNumber(2));
    const QPoint pos = window->result_box->cursorRect(cursor).center();
    QHelpEvent hover(QEvent::ToolTip, pos, window->result_box->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(window->result_box->viewport(), &hover);
    // Makes sure that the lookup has really started. A window closed before that would prove
    // nothing about waiting.
    QTRY_COMPARE(names->times_asked("192.0.2.7"), 1);

    window->close();
    // The identity task is let go, so the lookup is the only thing still hanging when the window
    // is destroyed.
    wan.open();
    window.reset();  // returns while the lookup still hangs
    // Zero shows that the destructor came back before the lookup did. Had it waited, the test
    // would hang in the line above, since the gate opens only below.
    QCOMPARE(names->finished.load(), 0);
    names->answer.open();  // its answer now finds no window, and the thread ends
    QTRY_COMPARE(names->finished.load(), 1);
    // Gives the late answer time to be delivered. If it still went to the destroyed window, it
    // would happen here, within this test.
    QTest::qWait(50);
    QCoreApplication::processEvents();
}

void LineUiTest::menu_on_a_line() {
    Fixture f;
    f.show_lines({line("192.0.2.7", kCiscoMac), line("192.0.2.8", "Unknown")});
    // The line's own items, a separator, then what Qt offers for the box. The order is compared
    // together with the texts.
    const QStringList expected = line_items() << "|";
    QCOMPARE(f.menu_texts(f.at(2)), expected + f.standard_texts());  // Qt's items follow as Qt makes them

    std::unique_ptr<QMenu> menu(f.window->line_actions->menu_at(f.at(3)));
    // The second item by position. It stays in the menu and is merely disabled, so the items keep
    // their places from line to line.
    QAction* copy_mac = menu->actions().at(1);
    QCOMPARE(copy_mac->text(), text("העתק כתובת MAC"));
    QVERIFY(!copy_mac->isEnabled());  // "Unknown" is no MAC to copy
    QVERIFY(menu->actions().at(0)->isEnabled());
}

void LineUiTest::menu_actions_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("clipboard");  // empty: the browser gets `opened`
    QTest::addColumn<QString>("opened");
    // Tab-separated, with a column line first. A host without maker and name still has all five
    // columns, hence the three tabs in a row after "Unknown".
    const QString all = QString("IP\tMAC\tVendor\tName\tDevice\n") + "192.0.2.7\t" + kCiscoMac +
                        "\tCisco Systems, Inc\t\tWeb Server (HTTP)\n" + "192.0.2.10\tUnknown\t\t\tNetwork Device\n";
    QTest::newRow("address") << text("העתק כתובת IP") << "192.0.2.7"
                             << "";
    QTest::newRow("MAC") << text("העתק כתובת MAC") << kCiscoMac << "";
    QTest::newRow("line") << text("העתק שורה")
                          << QString::fromStdString(line("192.0.2.7", kCiscoMac, "Web Server (HTTP)")) << "";
    QTest::newRow("http") << text("פתח בדפדפן (http)") << ""
                          << "http://192.0.2.7/";
    QTest::newRow("https") << text("פתח בדפדפן (https)") << ""
                           << "https://192.0.2.7/";
    QTest::newRow("all results") << text("העתק את כל התוצאות") << all << "";
}

void LineUiTest::menu_actions() {
    QFETCH(QString, item);
    QFETCH(QString, clipboard);
    QFETCH(QString, opened);
    Fixture f;
    // The second line is this PC, which only the copy of all results includes. The other items
    // must act on the line under the pointer.
    f.show_lines({line("192.0.2.7", kCiscoMac, "Web Server (HTTP)"), line(kThisPc, "Unknown")});
    // Spaces typed after the line are not copied with it.
    QTextCursor end_of_line(f.box()->document()->findBlockByNumber(2));
    end_of_line.movePosition(QTextCursor::EndOfBlock);
    // The box now differs from the list. Copying the line has to give the result as it was listed,
    // without the three blanks.
    end_of_line.insertText("   ");
    // A known text in the clipboard, so that an item for the browser can be seen to leave it
    // alone.
    QGuiApplication::clipboard()->setText("before");
    f.trigger(f.at(2), item);
    if (clipboard.isEmpty()) {
        // Exactly one address was opened, and it ends with a slash after the host.
        QCOMPARE(f.browser.opened(), std::vector<std::string>{opened.toStdString()});
        QCOMPARE(QGuiApplication::clipboard()->text(), "before");
    } else {
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QVERIFY(f.browser.opened().empty());
    }
}

void LineUiTest::menu_off_a_line_data() {
    QTest::addColumn<int>("line_number");  // -1: the empty space below the lines
    QTest::addColumn<int>("column");
    QTest::newRow("column line") << 0 << 3;
    QTest::newRow("rule") << 1 << 3;
    QTest::newRow("typed text") << 3 << 2;
    QTest::newRow("edited line") << 4 << 3;
    QTest::newRow("empty space") << -1 << 0;
}

// Only a block that still reads as a result gets the line items. The copied list is the same in
// all five rows, because it comes from the stored results and not from the text of the box.
void LineUiTest::menu_off_a_line() {
    QFETCH(int, line_number);
    QFETCH(int, column);
    Fixture f;
    f.show_lines({line("192.0.2.7", kCiscoMac), line("192.0.2.8", kCiscoMac)});
    QTextCursor typed(f.box()->document()->findBlockByNumber(3));
    typed.insertText("hello\n");
    QTextCursor edited(f.box()->document()->findBlockByNumber(4));
    edited.setPosition(edited.position() + 9);
    edited.deleteChar();  // "192.0.2.8 " loses its padding: the line no longer reads as a result
    const QPoint pos = line_number < 0 ? QPoint(20, f.box()->viewport()->height() - 5) : f.at(line_number, column);
    QCOMPARE(f.menu_texts(pos),
             (QStringList{text("העתק את כל התוצאות"), text("שמור תוצאות כקובץ…"), "|"} + f.standard_texts()));
    QGuiApplication::clipboard()->clear();
    f.trigger(pos, text("העתק את כל התוצאות"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("IP\tMAC\tVendor\tName\tDevice\n") + "192.0.2.7\t" +
                                                       kCiscoMac + "\tCisco Systems, Inc\t\tNetwork Device\n" +
                                                       "192.0.2.8\t" + kCiscoMac +
                                                       "\tCisco Systems, Inc\t\tNetwork Device\n");
    RecordedSave save;
    f.window->line_actions->set_save_dialogs(save.dialogs());
    f.trigger(pos, text("שמור תוצאות כקובץ…"));
    // `path` is empty, so nothing gets written, but the recorded proposal shows that the item
    // reached the save dialog.
    QCOMPARE(save.proposed.size(), 1);
}

void LineUiTest::right_click_opens_the_menu() {
    Fixture f;
    f.show_lines({line("192.0.2.7", kCiscoMac)});
    const QPoint pos = f.at(2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, f.box()->viewport()->mapToGlobal(pos));
    // The mouse's event goes to the viewport, where a real right-click arrives. The menu is then
    // looked for as the active popup, since it opens without being handed to the caller.
    QApplication::sendEvent(f.box()->viewport(), &event);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QCOMPARE(menu->actions().first()->text(), text("העתק כתובת IP"));
    // A QPointer turns null when its object is destroyed, so it can tell a deleted menu from one
    // that is merely hidden.
    QPointer<QMenu> closed(menu);
    menu->close();
    QTRY_VERIFY(closed.isNull());  // it goes when it closes

    // The menu key asks the box itself: the same menu, for the caret's line.
    QTextCursor caret(f.box()->document()->findBlockByNumber(2));
    f.box()->setTextCursor(caret);
    // With the keyboard there is no pointer position to go by: the event carries (0, 0), which
    // lies on the column line. The line items can only appear if the caret decides.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), f.box()->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(f.box(), &key);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    QPointer<QMenu> by_key(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    QCOMPARE(by_key->actions().first()->text(), text("העתק כתובת IP"));
    QCOMPARE(by_key->layoutDirection(), Qt::RightToLeft);
    by_key->close();
    QTRY_VERIFY(by_key.isNull());
}

void LineUiTest::export_carries_the_names_known_now() {
    Fixture f;
    {
        std::lock_guard lock(f.names->mutex);
        f.names->answers["192.0.2.7"] = "nas.lan";
        f.names->answers["192.0.2.8"] = "=cmd|' /C calc'!A0";  // a PTR record is anyone's text
    }
    f.names->answer.open();
    f.show_lines({line("192.0.2.7", kCiscoMac), line("192.0.2.8", kPrivateMac), line("192.0.2.9", "Unknown")});
    // Triggers the menu item each time, so every call exports the names known at that moment.
    const auto copied = [&f] {
        f.trigger(f.at(2), text("העתק את כל התוצאות"));
        return QGuiApplication::clipboard()->text();
    };
    const QString header = "IP\tMAC\tVendor\tName\tDevice\n";
    const QString nothing_asked = header + "192.0.2.7\t" + kCiscoMac + "\tCisco Systems, Inc\t\tNetwork Device\n" +
                                  "192.0.2.8\t" + kPrivateMac + "\t\t\tNetwork Device\n" +
                                  "192.0.2.9\tUnknown\t\t\tNetwork Device\n";
    QCOMPARE(copied(), nothing_asked);  // no line hovered yet: no name known

    // Names come as lines are hovered; the one that never answers stays empty.
    f.hover(f.at(2));
    f.hover(f.at(3));
    f.hover(f.at(4));
    QTRY_COMPARE(f.names->finished.load(), 3);
    // The second name begins with "=", which a spreadsheet would read as a formula. An apostrophe
    // is put in front, and the cell stays text.
    const QString named = header + "192.0.2.7\t" + kCiscoMac + "\tCisco Systems, Inc\tnas.lan\tNetwork Device\n" +
                          "192.0.2.8\t" + kPrivateMac + "\t\t'=cmd|' /C calc'!A0\tNetwork Device\n" +
                          "192.0.2.9\tUnknown\t\t\tNetwork Device\n";
    // Retried, because the last answer may still be on its way to the window when the count of
    // finished lookups has reached three.
    QTRY_COMPARE(copied(), named);

    // A new sweep knows no names until its lines are hovered again.
    f.window->start_scan();
    f.show_lines({line("192.0.2.7", kCiscoMac)});
    // The Name column is empty again although the same address had a name before the sweep.
    QCOMPARE(copied(), header + "192.0.2.7\t" + kCiscoMac + "\tCisco Systems, Inc\t\tNetwork Device\n");
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(*f.window), FakeNet::sweep_timeout_ms(10000));
}

void LineUiTest::save_results_as_csv() {
    Fixture f;
    {
        std::lock_guard lock(f.names->mutex);
        f.names->answers["192.0.2.7"] = "nas.lan";
    }
    f.names->answer.open();
    f.show_lines({line("192.0.2.7", kCiscoMac, "Web Server (HTTP)"), line("192.0.2.8", "Unknown")});
    f.hover(f.at(2));
    QTRY_COMPARE(f.names->finished.load(), 1);
    // Row 1 is the first host and column 3 its name. Saving earlier could still write an empty
    // name.
    QTRY_COMPARE(f.window->line_actions->table().at(1).at(3), "nas.lan");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordedSave save;
    save.path = folder.filePath("out.csv");
    f.window->line_actions->set_save_dialogs(save.dialogs());
    // Opened on the second line, yet the file holds both: this item does not depend on the line it
    // was called from.
    f.trigger(f.at(3), text("שמור תוצאות כקובץ…"));
    QCOMPARE(save.failures, QStringList{});
    // A UTF-8 byte order mark comes first, and lines end in CR LF. The maker's name contains a
    // comma and is therefore quoted; fields without one stay bare.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") + "IP,MAC,Vendor,Name,Device\r\n" + "192.0.2.7," +
                                kCiscoMac + ",\"Cisco Systems, Inc\",nas.lan,Web Server (HTTP)\r\n" +
                                "192.0.2.8,Unknown,,,Network Device\r\n";
    QCOMPARE(file_content(save.path), expected);

    // Proposed in the Documents folder, named by the sweep's prefix (none before the first
    // sweep) and today's date.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder where the system has no Documents folder or names one that
    // does not exist.
    if (documents.isEmpty() || !QDir(documents).exists()) documents = QDir::homePath();
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    QCOMPARE(save.proposed, QStringList{QDir(documents).filePath("corvane-" + today + ".csv")});
    // The entry already holds a prefix although no sweep has run. The proposed name above has
    // none, so it is not taken from the entry.
    QCOMPARE(f.window->ip_entry->text(), "192.0.2.");
    f.window->start_scan();
    f.window->ip_entry->setText("203.0.113.");  // edited since: the lines are still of the sweep's
    f.show_lines({line("192.0.2.7", kCiscoMac)});
    f.window->line_actions->save_as_csv();
    // The name carries the prefix the sweep was started with, without its final dot: "192.0.2."
    // becomes "192.0.2". The text typed into the entry afterwards has no influence.
    QCOMPARE(save.proposed.value(1), QDir(documents).filePath("corvane-192.0.2-" + today + ".csv"));
    // The second save went to the same path and replaced the longer first file completely. The
    // name is gone because a sweep has started since.
    QCOMPARE(file_content(save.path), QByteArray("\xEF\xBB\xBF") + "IP,MAC,Vendor,Name,Device\r\n" + "192.0.2.7," +
                                          kCiscoMac + ",\"Cisco Systems, Inc\",,Network Device\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!sweep_running(*f.window), FakeNet::sweep_timeout_ms(10000));
}

void LineUiTest::save_cancelled_or_failing() {
    Fixture f;
    f.show_lines({line("192.0.2.7", kCiscoMac)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordedSave save;
    f.window->line_actions->set_save_dialogs(save.dialogs());
    f.window->line_actions->save_as_csv();  // cancelled: nothing written, nothing said
    QCOMPARE(save.proposed.size(), 1);
    QCOMPARE(save.failures, QStringList{});
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});

    // A folder that is not there: the failure is told, with the path.
    save.path = folder.filePath("missing/out.csv");
    f.window->line_actions->save_as_csv();
    QCOMPARE(save.failures.size(), 1);
    // The message shows the path in the platform's own form, so the expected path is converted
    // before it is searched for.
    QVERIFY2(save.failures[0].contains(QDir::toNativeSeparators(save.path)), qPrintable(save.failures[0]));
    QVERIFY(save.failures[0].startsWith(text("לא ניתן לשמור את הקובץ")));

    // An existing file that cannot be replaced (a folder in its place) is left as it was.
    save.path = folder.filePath("taken.csv");
    // A folder of that name blocks the file, so the save fails at the end and not for want of a
    // parent folder.
    QVERIFY(QDir(folder.path()).mkdir("taken.csv"));
    f.window->line_actions->save_as_csv();
    QCOMPARE(save.failures.size(), 2);
    QVERIFY(QFileInfo(save.path).isDir());
}

void LineUiTest::qt_save_dialog_and_message_box() {
    Fixture f;
    f.show_lines({line("192.0.2.7", kCiscoMac)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString chosen = folder.filePath("chosen.csv");
    QString proposed_name;
    QString proposed_folder;
    bool save_mode = false;
    QStringList selected;
    // Uses the real dialogs, with no replacements set. The second function runs inside the
    // dialog's event loop, reads what was proposed, enters another folder and name, and accepts.
    QVERIFY(answer_modal<QFileDialog>([&] { f.window->line_actions->save_as_csv(); },
                                      [&](QFileDialog* dialog) {
                                          // Read before anything is changed, so this is still the
                                          // proposal. value(0) gives an empty text instead of
                                          // failing when nothing is selected.
                                          proposed_name = QFileInfo(dialog->selectedFiles().value(0)).fileName();
                                          proposed_folder = dialog->directory().absolutePath();
                                          save_mode = dialog->acceptMode() == QFileDialog::AcceptSave;
                                          dialog->setDirectory(folder.path());
                                          // Typed in the name field, which has the focus (selectFile
                                          // leaves a focused field alone).
                                          if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                                              name->setText("chosen.csv");
                                          selected = dialog->selectedFiles();
                                          // accept() is protected in QFileDialog but public in
                                          // QDialog. The call is virtual, so the file dialog's own
                                          // checks still run.
                                          static_cast<QDialog*>(dialog)->accept();  // as the Save button does
                                      }));
    QVERIFY(save_mode);
    QCOMPARE(selected, QStringList{chosen});
    QCOMPARE(proposed_name, "corvane-" + QDate::currentDate().toString("yyyy-MM-dd") + ".csv");
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QDir(documents).exists()) documents = QDir::homePath();
    QCOMPARE(proposed_folder, QDir(documents).absolutePath());
    // The beginning is enough here, since the full content has its own test; it shows that the
    // chosen path was really written.
    QVERIFY(
        file_content(chosen).startsWith("\xEF\xBB\xBF"
                                        "IP,MAC,Vendor,Name,Device\r\n"));

    QString shown;
    QVERIFY(answer_modal<QMessageBox>(
        [&] { LineActions::standard_save_dialogs().show_failure(f.window.get(), text("לא ניתן לשמור")); },
        [&](QMessageBox* box) {
            shown = box->text();
            QCOMPARE(box->layoutDirection(), Qt::RightToLeft);
            box->accept();
        }));
    QCOMPARE(shown, text("לא ניתן לשמור"));
}

void LineUiTest::menus_read_right_to_left() {
    Fixture f;
    f.show_lines({line("192.0.2.7", kCiscoMac)});
    // One place on a result and one on the column line, since the two menus are put together
    // differently.
    for (const QPoint& pos : {f.at(2), f.at(0)}) {
        std::unique_ptr<QMenu> menu(f.window->line_actions->menu_at(pos));
        QCOMPARE(menu->layoutDirection(), Qt::RightToLeft);
    }
    // The entries' own menus, as a right-click opens them: Qt's items, right to left.
    for (QLineEdit* entry : {f.window->ip_entry, f.window->search_entry}) {
        // The texts of a menu Qt has just made for this entry. The one opened by the click may
        // differ in direction, but not in its items.
        const QStringList standard = [entry] {
            std::unique_ptr<QMenu> menu(entry->createStandardContextMenu());
            return texts_of(menu.get());
        }();
        const QPoint pos(10, entry->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, entry->mapToGlobal(pos));
        QApplication::sendEvent(entry, &event);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QPointer<QMenu> menu(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QCOMPARE(menu->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(texts_of(menu), standard);
        menu->close();
        QTRY_VERIFY(menu.isNull());
    }
    // Only the menus are turned round. The window itself keeps its direction, with the address
    // entry to the left of the search entry.
    QCOMPARE(f.window->layoutDirection(), Qt::LeftToRight);
    QVERIFY(f.window->ip_entry->x() < f.window->search_entry->x());
}

void LineUiTest::sweep_lines_are_not_undone() {
    Fixture f;
    const std::string a = line("192.0.2.7", kCiscoMac);
    const std::string b = line("192.0.2.8", "Unknown");
    const std::string c = line("192.0.2.9", "Unknown");
    f.show_lines({a});
    // Lines added by the program leave no step behind, so Undo cannot take away a result.
    QCOMPARE(f.box()->document()->availableUndoSteps(), 0);
    // Goes through the box's own shortcuts, as the user's keys would, and lets posted events run
    // before the text is compared.
    const auto press = [&f](const QKeySequence& keys) {
        QTest::keySequence(f.box(), keys);
        QCoreApplication::processEvents();
    };
    // Nothing to undo after the lines alone: the box keeps them.
    f.box()->setFocus();
    press(QKeySequence::Undo);
    QCOMPARE(f.box()->toPlainText(), box_for({a}));

    // The user types at the end; lines arrive after the typing.
    QTextCursor end(f.box()->document());
    end.movePosition(QTextCursor::End);
    f.box()->setTextCursor(end);
    QTest::keyClicks(f.box(), "note");
    f.window->add_result(b);
    f.window->add_result(c);
    // The text ends with a newline, so "note" was typed on the empty last block, and the first
    // late line is appended directly behind it.
    QCOMPARE(f.box()->toPlainText(),
             box_for({a}) + "note" + QString::fromStdString(b) + "\n" + QString::fromStdString(c) + "\n");
    press(QKeySequence::Undo);  // the typed word goes, as one step; the lines stay
    QCOMPARE(f.box()->toPlainText(), box_for({a, b, c}));
    // The typing was the only step. A second Undo finds nothing and must not reach for the lines.
    press(QKeySequence::Undo);
    QCOMPARE(f.box()->toPlainText(), box_for({a, b, c}));
    press(QKeySequence::Redo);
    QCOMPARE(f.box()->toPlainText(),
             box_for({a}) + "note" + QString::fromStdString(b) + "\n" + QString::fromStdString(c) + "\n");

    // An edit above the lines, then a line: the menu's Undo takes back the edit alone.
    QTextCursor header(f.box()->document());
    // A new cursor stands at the start of the document, so Delete takes the "I" of the column
    // line.
    f.box()->setTextCursor(header);
    QTest::keyClick(f.box(), Qt::Key_Delete);
    const std::string d = line("192.0.2.10", "Unknown");
    // The line is added after the edit and far below it. Undoing the edit then has to restore the
    // letter in the right place although the document has grown since.
    f.window->add_result(d);
    const QString edited = f.box()->toPlainText();
    QCOMPARE(edited.left(1), "P");  // "IP Address" lost its first letter
    std::unique_ptr<QMenu> menu(f.window->line_actions->menu_at(f.at(2)));
    QAction* undo = nullptr;
    // Found by the object name Qt gives the action, which does not change with the language of the
    // menu.
    for (QAction* action : menu->actions())
        if (action->objectName() == "edit-undo") undo = action;
    QVERIFY(undo && undo->isEnabled());
    undo->trigger();
    QCOMPARE(f.box()->toPlainText(), "I" + edited);
    // "note" was brought back by the Redo above, so one more step is left, and this takes it out
    // again. Only the four results remain, in the box as in the list.
    press(QKeySequence::Undo);
    QCOMPARE(f.box()->toPlainText(), box_for({a, b, c, d}));
    QCOMPARE(f.window->all_results, (std::vector<std::string>{a, b, c, d}));
    // Redrawn (a key in the search entry) or cleared, the box has no history left.
    f.window->filter_results(nullptr);
    // There had been two steps to redo. Rebuilding the box dropped them, so neither the word nor
    // the edit can return.
    press(QKeySequence::Redo);
    QCOMPARE(f.box()->toPlainText(), box_for({a, b, c, d}));
}

void LineUiTest::double_click_takes_the_whole_field_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("selected");
    const QString mac = "00-00-0C-12-34-56";
    // The address has 13 characters and covers columns 0 to 12. The rows try both ends and a dot,
    // at which Qt's own word selection would stop.
    QTest::newRow("address, first digit") << 0 << "198.51.100.23";
    QTest::newRow("address, on a dot") << 3 << "198.51.100.23";
    QTest::newRow("address, last digit") << 12 << "198.51.100.23";
    // The address column is 18 wide and " | " takes 3, so the MAC begins at column 21. With its 17
    // characters it ends at 37.
    QTest::newRow("MAC, first pair") << 21 << mac;
    QTest::newRow("MAC, on a dash") << 26 << mac;
    QTest::newRow("MAC, last digit") << 37 << mac;
    // The MAC column is 20 wide, so the device text starts at 21 + 20 + 3 = 44. Column 46 lies
    // within "Network", and there a double-click takes one word as usual.
    QTest::newRow("device text: Qt's word") << 46 << "Network";
}

void LineUiTest::double_click_takes_the_whole_field() {
    QFETCH(int, column);
    QFETCH(QString, selected);
    Fixture f;
    f.show_lines({line("198.51.100.23", kCiscoMac)});
    QTextCursor cursor(f.box()->document()->findBlockByNumber(2));
    cursor.setPosition(cursor.block().position() + column);
    // The left edge of this rectangle is where the character at `column` begins. A click exactly
    // there lies between two characters, so the click is moved right by a third of a digit, which
    // is well inside it.
    const QRect caret = f.box()->cursorRect(cursor);
    // On the right of the caret: over the character at `column`.
    const QPoint pos(caret.left() + f.box()->fontMetrics().horizontalAdvance('0') / 3, caret.center().y());
    QTest::mouseDClick(f.box()->viewport(), Qt::LeftButton, {}, pos);
    QCOMPARE(f.box()->textCursor().selectedText(), selected);
    // Selecting a field must not alter the text.
    QCOMPARE(f.box()->toPlainText(), box_for(f.window->all_results));
}

void LineUiTest::qt_texts_in_hebrew() {
    QTranslator hebrew;
    // This translator is never installed; it only supplies the expected texts. The file is looked
    // for in Qt's translations folder first, then in "translations" beside the program.
    QVERIFY2(hebrew.load("qtbase_he", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
                 hebrew.load("qtbase_he", QCoreApplication::applicationDirPath() + "/translations"),
             "qtbase_he.qm is where the program looks");
    const QString copy_in_box = hebrew.translate("QWidgetTextControl", "&Copy");
    const QString paste_in_entry = hebrew.translate("QLineEdit", "&Paste");
    // translate() gives an empty text for an unknown entry, and any text contains an empty one.
    // Without these checks the searches below could succeed for no reason.
    QVERIFY(!copy_in_box.isEmpty() && copy_in_box.contains(QChar(0x05D4)));  // "העתק"
    QVERIFY(!paste_in_entry.isEmpty());

    Fixture f;
    // Installed while a window is already open, so its menus have to pick up the language without
    // being built again.
    QVERIFY(install_qt_hebrew(*qApp));
    QCoreApplication::processEvents();
    // An item's text is its name, then a tab and its shortcut.
    const auto names_in = [](QMenu* menu) {
        // Takes over the menu made for this call and deletes it at the end, so callers can pass a
        // fresh one directly.
        std::unique_ptr<QMenu> owned(menu);
        QStringList names;
        for (QAction* action : menu->actions()) names << action->text().section('\t', 0, 0);
        return names;
    };
    QVERIFY(names_in(f.box()->createStandardContextMenu()).contains(copy_in_box));
    QVERIFY(names_in(f.window->search_entry->createStandardContextMenu()).contains(paste_in_entry));
    QVERIFY(names_in(f.window->ip_entry->createStandardContextMenu()).contains(paste_in_entry));
    // The menu of a line ends with the same items.
    f.show_lines({line("192.0.2.7", kCiscoMac)});
    QVERIFY(names_in(f.window->line_actions->menu_at(f.at(2))).contains(copy_in_box));
    // The layout stays as built, left to right.
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    // A translation can carry a layout direction that Qt applies to the whole application. Both
    // the open window and one built afterwards have to stay left to right.
    QCOMPARE(f.window->layoutDirection(), Qt::LeftToRight);
    Fixture after;
    QCOMPARE(after.window->layoutDirection(), Qt::LeftToRight);
    // Compares actual positions, because a mirrored layout would put the local box on the right.
    QVERIFY(after.window->local_box->x() < after.window->findChild<QWidget*>("wan_box")->x());
}

#ifdef _WIN32
void LineUiTest::remote_desktop_from_the_system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    QVERIFY(length > 0);
    // Windows paths ignore case, so both sides are lowered before they are compared.
    QCOMPARE(platform::remote_desktop_program().toLower(),
             QDir::toNativeSeparators(QString::fromWCharArray(folder, length) + "\\mstsc.exe").toLower());
    // Found as every system program is, so the tests' system folder reaches it too.
    platform::set_system_folder_for_tests("C:\\planted");
    const QString planted = platform::remote_desktop_program();
    // Reset before the comparison, because a failing QCOMPARE leaves the test at once and the
    // changed folder would stay for whatever runs next.
    platform::set_system_folder_for_tests({});
    QCOMPARE(planted, QStringLiteral("C:\\planted\\mstsc.exe"));

    // Declared before the window and its services, as the function below writes into it by
    // reference.
    std::vector<std::string> started;
    FakeNet net;
    Gate wan;
    FakeIdentity identity;
    identity.before_wan_reply = &wan;
    CorvaneServices services{identity.services(), nullptr};
    services.remote_desktop = [&started](const std::string& address) { started.push_back(address); };
    {
        // The window lives in its own block, so it is destroyed before the result is checked and
        // before the identity and the gate it uses.
        TarnwickCorvane window(std::move(services));
        window.clear_results();
        window.add_result(line("192.0.2.7", kCiscoMac));
        QTextCursor cursor(window.result_box->document()->findBlockByNumber(2));
        std::unique_ptr<QMenu> menu(window.line_actions->menu_at(window.result_box->cursorRect(cursor).center()));
        for (QAction* action : menu->actions())
            if (action->text() == text("שולחן עבודה מרוחק")) action->trigger();
        // Opened before the block ends, so the identity task is not left waiting at the WAN lookup
        // while the window is destroyed.
        wan.open();
    }
    // One start with the bare address of the line. No real program is run, since the service was
    // replaced.
    QCOMPARE(started, std::vector<std::string>{"192.0.2.7"});
}
#endif

QTEST_MAIN(LineUiTest)
#include "tst_line_ui.moc"
