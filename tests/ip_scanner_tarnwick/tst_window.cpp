// The window as built: its widgets, texts, fonts, layout and accessibility.
#include <QtTest>

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLayout>
#include <QScrollBar>
#include <QTextBlock>

#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"
#include "support/fake_identity.h"
#include "support/fake_net.h"
#include "support/window_helpers.h"

namespace {

// Finds labels that the window offers no member for, at any depth below the parent. The match is
// exact, emoji included, and the result is null if there is none, so callers check it before use.
QLabel* label_with_text(QWidget* parent, const QString& text) {
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

// geometry() is relative to the direct parent, so rectangles from different frames can be compared
// only after mapping them to the window. QRect's right() and bottom() name the last pixel inside,
// which is why the expected edges below carry a "- 1".
QRect in_window(QWidget* widget) { return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()); }

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so each window is built under the theme whose colours the
    // tests compare.
    void initTestCase() { theme::apply_dark_blue(*qApp); }
    void state_before_the_identity_task_reports();
    void widgets_texts_and_fonts();
    void geometry_data();
    void geometry();
    void shrinks_below_its_contents();
    void identity_boxes_share_the_spare_width_data();
    void identity_boxes_share_the_spare_width();
    void long_identity_line_is_not_clipped_data();
    void long_identity_line_is_not_clipped();
    void arriving_line_keeps_the_selection_data();
    void arriving_line_keeps_the_selection();
    void placeholders_read_as_empty();
    void typed_result_text_stays_out_of_the_list();
    void reachable_by_assistive_technology();
};

void WindowTest::state_before_the_identity_task_reports() {
    Gate gate;
    FakeIdentity identity;
    // Holds the identity task at the host name, so the first texts cannot be replaced while they
    // are compared. The gate and the identity are declared outside the block and so outlive the
    // window that uses them.
    identity.before_host_name = &gate;
    {
        TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
        window.show();
        QCoreApplication::processEvents();
        QCOMPARE(window.windowTitle(), "Tarnwick Technology - Corvane v4.0");
        QCOMPARE(window.local_details->text(), QString::fromUtf8("מזהה..."));
        QCOMPARE(window.wan_details->text(), QString::fromUtf8("בודק..."));
        QCOMPARE(window.ip_entry->text(), QString());
        QCOMPARE(window.search_entry->text(), QString());
        QVERIFY(window.scan_btn->isEnabled());
        QCOMPARE(window.scan_btn->text(), QString::fromUtf8("סריקה מחדש"));
        QCOMPARE(window.result_box->toPlainText(), QString());  // no header before the first sweep
        QVERIFY(window.all_results.empty());
        gate.open();  // lets the identity task end, or the window would wait for it
    }
}

void WindowTest::widgets_texts_and_fonts() {
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();

    QCOMPARE(window.local_box->parentWidget(), window.info_frame);
    QCOMPARE(window.wan_box->parentWidget(), window.info_frame);
    QCOMPARE(window.local_details->parentWidget(), window.local_box);
    QCOMPARE(window.wan_details->parentWidget(), window.wan_box);
    // The casts give the list one element type; from three different widget classes the compiler
    // could not deduce it.
    for (QWidget* tool : {static_cast<QWidget*>(window.ip_entry), static_cast<QWidget*>(window.scan_btn),
                          static_cast<QWidget*>(window.search_entry)})
        QCOMPARE(tool->parentWidget(), window.tool_frame);

    // Each title is searched for inside its own box, so titles swapped between the boxes would
    // fail as well.
    QLabel* local_title = label_with_text(window.local_box, QString::fromUtf8("\U0001F4BB מחשב בודק (Local)"));
    QLabel* wan_title = label_with_text(window.wan_box, QString::fromUtf8("\U0001F310 חיבור חיצוני (WAN)"));
    QVERIFY(local_title && wan_title);
    for (QLabel* title : {local_title, wan_title}) {
        // This compares the family asked for, not the one the system found, so it holds on a
        // machine without Arial. value(0) gives an empty string for an empty list, where an index
        // would assert.
        QCOMPARE(title->font().families().value(0), "Arial");
        QCOMPARE(title->font().pixelSize(), 12);
        QVERIFY(title->font().bold());
        QCOMPARE(text_colour(title), QColor("#60a5fa"));
    }
    QCOMPARE(window.local_details->font().families().value(0), "Consolas");
    QCOMPARE(window.local_details->font().pixelSize(), 14);
    QCOMPARE(window.wan_details->font().pixelSize(), 13);
    QVERIFY(!window.wan_details->font().bold());
    QCOMPARE(text_colour(window.local_details), QColor("#ffffff"));
    QCOMPARE(text_colour(window.wan_details), QColor("#ffffff"));

    // The button is reached by its object name, so renaming that object breaks this lookup even if
    // nothing changes on screen.
    auto* speed_test = window.tool_frame->findChild<QPushButton*>("speed_test_btn");
    QVERIFY(speed_test);
    QCOMPARE(speed_test->text(), QString::fromUtf8("\U0001F680 בדיקת מהירות"));
    QCOMPARE(window.ip_entry->placeholderText(), QString::fromUtf8("טווח רשת"));
    QCOMPARE(window.search_entry->placeholderText(), QString::fromUtf8("\U0001F50D חיפוש מהיר..."));
    QCOMPARE(window.ip_entry->width(), 180);
    QCOMPARE(window.scan_btn->width(), 120);
    QCOMPARE(speed_test->width(), 120);
    QCOMPARE(window.search_entry->width(), 320);

    // The result box needs a monospaced face, or the columns do not line up.
    QCOMPARE(window.result_box->font().families().value(0), "Consolas");
    QCOMPARE(window.result_box->font().pixelSize(), 14);
    // QFontInfo describes the font really in use, unlike the family check above. Where Consolas is
    // absent, the substitute must still be monospaced.
    QVERIFY(QFontInfo(window.result_box->font()).fixedPitch());
    QVERIFY(!window.result_box->isReadOnly());
}

void WindowTest::geometry_data() {
    QTest::addColumn<QSize>("size");
    // The window already has this size, so the resize below changes nothing and the formulas are
    // checked with no extra width.
    QTest::newRow("as built") << QSize(1000, 900);
    QTest::newRow("wider") << QSize(1400, 900);
    QTest::newRow("taller") << QSize(1000, 1200);
    QTest::newRow("wider and taller") << QSize(1600, 1300);
}

void WindowTest::geometry() {
    QFETCH(QSize, size);
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(1000, 900));
    // Positions before the resize are kept because some expectations are relative: the result box
    // must keep its top and the information row its height, whatever those were.
    const QRect info_built = in_window(window.info_frame);
    const QRect result_built = in_window(window.result_box);
    const int local_built = window.local_box->width();
    const int wan_built = window.wan_box->width();

    window.resize(size);
    // The window system may apply a resize later, so the size is waited for. The events processed
    // next let the layouts settle before anything is measured.
    QTRY_COMPARE(window.size(), size);
    QCoreApplication::processEvents();
    const int width = size.width();
    // At a width of 1400 there are 400 extra pixels, 200 for each box. The tolerance of 1 below
    // allows for rounding.
    const int extra = width - 1000;

    for (QWidget* row : {static_cast<QWidget*>(window.info_frame), static_cast<QWidget*>(window.tool_frame)}) {
        // Both rows keep a margin of 30 on each side: in a window 1400 wide they start at 30 and
        // are 1340 wide.
        QCOMPARE(in_window(row).left(), 30);
        QCOMPARE(in_window(row).width(), width - 60);
    }
    // The extra width is shared evenly between the two boxes.
    QVERIFY(qAbs((window.local_box->width() - local_built) - extra / 2) <= 1);
    QVERIFY(qAbs((window.wan_box->width() - wan_built) - extra / 2) <= 1);
    QCOMPARE(in_window(window.local_box).left() - in_window(window.info_frame).left(), 1 + 15);  // inside the border

    QCOMPARE(in_window(window.ip_entry).left(), 30 + 5);
    // For a window 1000 wide the last pixel is 1000 - 30 - 5 - 1 = 964: the row's margin, the
    // inner gap, and one because right() is inclusive.
    QCOMPARE(in_window(window.search_entry).right(), width - 30 - 5 - 1);

    const QRect result = in_window(window.result_box);
    // The result box has a fixed size and is centred, so extra width goes to its sides. At 1000 it
    // covers pixels 30 to 969, whose centre QRect rounds down to 499 against the 500 expected,
    // hence the tolerance of 1.
    QCOMPARE(result.size(), QSize(940, 400));
    QVERIFY(qAbs(result.center().x() - width / 2) <= 1);
    QCOMPARE(result.top(), result_built.top());  // a taller window adds room only above the footer
    QCOMPARE(in_window(window.info_frame).height(), info_built.height());

    const QRect footer = in_window(window.footer_frame);
    QCOMPARE(footer.left(), 0);
    QCOMPARE(footer.width(), width);
    // The footer is tied to the window's bottom edge and the result box to its top, so the gap
    // between them takes up all added height.
    QCOMPARE(footer.bottom(), size.height() - 1);
    QVERIFY(footer.top() > result.bottom() + 10);
}

// A small screen (1366x768 at 125 % leaves about 614 pixels of height): the window still
// takes the size asked for, and the footer stays at its bottom edge, across its width.
void WindowTest::shrinks_below_its_contents() {
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Smaller in both directions than the contents need: the result box alone is 940 wide. A
    // minimum size passed up from the layout would stop the window before it got here.
    window.resize(700, 500);
    QTRY_COMPARE(window.size(), QSize(700, 500));
    QCoreApplication::processEvents();
    const QRect footer = in_window(window.footer_frame);
    QCOMPARE(footer.left(), 0);
    QCOMPARE(footer.width(), 700);
    QCOMPARE(footer.bottom(), 500 - 1);
    // A footer squeezed to no height could still meet the position checks above.
    QVERIFY(footer.height() > 0);
    QCOMPARE(window.result_box->size(), QSize(940, 400));  // clipped, not squeezed
}

void WindowTest::identity_boxes_share_the_spare_width_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("as built") << 1000;
    QTest::newRow("wider") << 1400;
}

// Each box of the information row is as wide as its own texts need plus half of what the
// row leaves, with the first texts and again once the identity texts have arrived: the
// box with the longer line stays wider by as much as its line is longer.
void WindowTest::identity_boxes_share_the_spare_width() {
    QFETCH(int, width);
    // Like the gate and the identity, this is declared before the window and so destroyed after
    // it; the window's work may use them until its destructor is done.
    FakeNet net;  // the first sweep starts by itself
    Gate host_gate;
    FakeIdentity identity;
    identity.local_address = "198.51.100.23";
    identity.wan = discovery::WanReply{"203.0.113.9", "AS64500 Example Networks"};
    // With the host name held back, the widths can first be checked with the initial texts still
    // in place.
    identity.before_host_name = &host_gate;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.resize(width, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // What is wrong with the boxes' widths, if anything.
    const auto unshared = [&window] {
        // The room for the two boxes is the row inside its border, less 15 on both sides of each
        // box. In a window 1000 wide the row is 940, 938 inside the border, which leaves 878.
        const int row = window.info_frame->contentsRect().width() - 4 * 15;
        const int local_own = window.local_box->sizeHint().width();
        const int wan_own = window.wan_box->sizeHint().width();
        // With 878 to share and own widths of 300 and 400, 178 is spare and each box gets 89: 389
        // and 489, still 100 apart. If nothing were spare, the halves would mean nothing, so that
        // counts as a failure.
        const int spare = row - local_own - wan_own;
        const bool shared = spare > 0 && qAbs(window.local_box->width() - (local_own + spare / 2)) <= 1 &&
                            qAbs(window.wan_box->width() - (wan_own + spare / 2)) <= 1 &&
                            window.local_box->width() + window.wan_box->width() == row;
        // An empty string stands for success; otherwise the text carries the measured numbers into
        // the failure message, which a plain bool could not.
        return shared ? QString()
                      : QString("row %1, own widths %2 and %3, boxes %4 and %5")
                            .arg(row)
                            .arg(local_own)
                            .arg(wan_own)
                            .arg(window.local_box->width())
                            .arg(window.wan_box->width());
    };
    QCOMPARE(window.local_details->text(), QString::fromUtf8("מזהה..."));
    QVERIFY2(unshared().isEmpty(), qPrintable(unshared()));

    host_gate.open();
    // The local line is compared without waiting, so it has to be set no later than the WAN line.
    // A change to the order in which the window reports them would show up here.
    QTRY_COMPARE(window.wan_details->text(), "203.0.113.9 | AS64500 Example Networks");
    QCOMPARE(window.local_details->text(), "testpc | 198.51.100.23");
    // The new texts reach the row's layout through a few posted layout requests.
    QTRY_VERIFY(window.wan_box->sizeHint().width() > window.local_box->sizeHint().width() + 50);
    // The first texts already met this check, so on its own it could pass on the old layout. The
    // wait above for the WAN box's larger size hint makes sure the new texts are the ones
    // measured.
    QTRY_VERIFY2(unshared().isEmpty(), qPrintable(unshared()));
    // Longer texts are absorbed by the row and must not make the window grow.
    QCOMPARE(window.size(), QSize(width, 900));
}

// One case for each side: the long host name gives a local line of 68 characters against 17, the
// long public address a WAN line of 65 against 18.
void WindowTest::long_identity_line_is_not_clipped_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("wan_ip");
    QTest::addColumn<QString>("org");
    QTest::newRow("long host name") << "technicians-laptop-in-the-server-room.branch.example"
                                    << "203.0.113.9"
                                    << "AS1";
    QTest::newRow("long public address") << "pc"
                                         << "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"
                                         << "AS64500 Example Networks";
}

// The box with the longer line takes the width it needs from the other one.
void WindowTest::long_identity_line_is_not_clipped() {
    QFETCH(QString, host);
    QFETCH(QString, wan_ip);
    QFETCH(QString, org);
    FakeNet net;  // the first sweep starts by itself
    FakeIdentity identity;
    identity.host = host.toStdString();
    identity.local_address = "198.51.100.23";
    identity.wan = discovery::WanReply{wan_ip.toStdString(), org.toStdString()};
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.wan_details->text(), wan_ip + " | " + org);
    QCOMPARE(window.local_details->text(), host + " | 198.51.100.23");
    QCOMPARE(window.size(), QSize(1000, 900));

    for (QLabel* details : {window.local_details, window.wan_details}) {
        // The new texts reach the row's layout through a few posted layout requests.
        const int needed = QFontMetrics(details->font()).horizontalAdvance(details->text());
        // A QLabel cuts off a line that is wider than its contents without any sign, so the width
        // is compared with what the font needs. The wait is for the layout only; the texts have
        // arrived by now.
        QTRY_VERIFY2(details->contentsRect().width() >= needed,
                     qPrintable(QString("%1 < %2").arg(details->contentsRect().width()).arg(needed)));
        QWidget* box = details->parentWidget();
        // Enough width is not sufficient, since a child reaching past its parent is clipped by it.
        // geometry() is in the parent's coordinates, so each level is compared with the rectangle
        // of the one directly above.
        QVERIFY(box->rect().contains(details->geometry()));
        QVERIFY(window.info_frame->contentsRect().contains(box->geometry()));
    }
    // The character count stands in for the width on screen. That works although the two fonts
    // differ in size, because the lines in these cases are far apart in length.
    const bool local_longer = window.local_details->text().size() > window.wan_details->text().size();
    QCOMPARE(window.local_box->width() > window.wan_box->width(), local_longer);
    // Together they still fill the row, 15 on each side of each box.
    QCOMPARE(window.local_box->width() + window.wan_box->width() + 4 * 15, window.info_frame->contentsRect().width());
}

void WindowTest::arriving_line_keeps_the_selection_data() {
    // Positions in the box; -1 is its end.
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    // The same text selected in both directions: only the order of anchor and caret tells these
    // two cases apart.
    QTest::newRow("selected forwards") << 200 << 214;
    QTest::newRow("selected backwards") << 214 << 200;
    // The hard cases are those that touch the end. A text cursor standing where text is inserted
    // normally moves along with it, which would stretch the selection over the new line or carry
    // the caret away.
    QTest::newRow("selected up to the end") << 300 << -1;
    QTest::newRow("caret at the end") << -1 << -1;
    QTest::newRow("caret at the start") << 0 << 0;
}

// A technician selects an address to copy it while a sweep adds lines.
void WindowTest::arriving_line_keeps_the_selection() {
    QFETCH(int, anchor);
    QFETCH(int, position);
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.clear_results();
    // Sixty lines of 14-pixel text are taller than the box's 400 pixels, so there is something to
    // scroll vertically, and positions 200 to 300 lie well inside the text.
    for (int host = 1; host <= 60; ++host) window.add_result("198.51.100." + std::to_string(host) + " line");
    window.add_result("198.51.100.61 " + std::string(200, 'w'));  // wider than the box
    QTextDocument* document = window.result_box->document();
    // characterCount() includes the final block's separator, so the last position a cursor can
    // take is one less. The value is taken before the new line arrives, so it means the old end.
    const int end = document->characterCount() - 1;
    if (anchor < 0) anchor = end;
    if (position < 0) position = end;

    QTextCursor selection(document);
    // The first call moves anchor and caret together; with KeepAnchor the second moves only the
    // caret. For 214 and 200 that gives a selection running backwards.
    selection.setPosition(anchor);
    selection.setPosition(position, QTextCursor::KeepAnchor);
    window.result_box->setTextCursor(selection);
    const QString selected = window.result_box->textCursor().selectedText();
    // Scrolled up and to the right, to read the long line.
    window.result_box->verticalScrollBar()->setValue(0);
    QScrollBar* across = window.result_box->horizontalScrollBar();
    // The scroll bar has no range until the long line is laid out, and setting the value before
    // that would leave the view at the left edge, with nothing for the later check to prove.
    QTRY_VERIFY(across->maximum() > 0);
    across->setValue(across->maximum());

    window.add_result("198.51.100.77 arrived");
    // Anchor and caret are compared separately, as the selected text alone would read the same if
    // the direction were turned round.
    QCOMPARE(window.result_box->textCursor().anchor(), anchor);
    QCOMPARE(window.result_box->textCursor().position(), position);
    QCOMPARE(window.result_box->textCursor().selectedText(), selected);
    // The box ends each line with a line feed, while all_results holds the line without it.
    QVERIFY(window.result_box->toPlainText().endsWith("198.51.100.77 arrived\n"));
    QCOMPARE(window.all_results.back(), "198.51.100.77 arrived");

    // The new line and the end below it are in view, from the left edge on.
    QCOMPARE(across->value(), across->minimum());
    // After the closing line feed the last block is empty, so the new line is the block before it.
    // Separate cursors are used here, which leaves the box's own selection untouched.
    QTextCursor new_line(document->lastBlock().previous());
    QTextCursor at_end(document);
    at_end.movePosition(QTextCursor::End);
    const QRect view = window.result_box->viewport()->rect();
    // cursorRect() is in the viewport's coordinates, so it is compared with the viewport's
    // rectangle and not with the box's.
    QVERIFY(view.contains(window.result_box->cursorRect(new_line)));
    QVERIFY(view.contains(window.result_box->cursorRect(at_end)));
}

void WindowTest::placeholders_read_as_empty() {
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    // The hints are true placeholders, not text put into the fields, so code that reads an entry
    // gets an empty string until the user types.
    QVERIFY(window.ip_entry->text().isEmpty());
    QVERIFY(window.search_entry->text().isEmpty());
    QVERIFY(!window.ip_entry->placeholderText().isEmpty());
}

void WindowTest::typed_result_text_stays_out_of_the_list() {
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    window.add_result("198.51.100.1 line");
    window.result_box->setFocus();
    // The box is editable, so its text can differ from the results. all_results must still hold
    // just the line given to add_result, and code that needs the results cannot take them from the
    // box.
    QTest::keyClicks(window.result_box, "typed by hand");
    QVERIFY(window.result_box->toPlainText().contains("typed by hand"));
    QCOMPARE(window.all_results, std::vector<std::string>{"198.51.100.1 line"});
}

void WindowTest::reachable_by_assistive_technology() {
    SilentIdentity identity;
    TarnwickCorvane window(CorvaneServices{identity.services(), nullptr});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Qt normally switches accessibility on only when an assistive tool asks for it; the test does
    // so itself, and switches this application-wide setting off again at the end.
    QAccessible::setActive(true);

    // The application's frame, announced by its title; the platform's window leads to it.
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(frame);
    QCOMPARE(frame->role(), QAccessible::Window);
    QCOMPARE(frame->text(QAccessible::Name), "Tarnwick Technology - Corvane v4.0");
    // The native window exists only once the widget has been shown, so this has to come after
    // show().
    QCOMPARE(window.windowHandle()->accessibleRoot(), frame);
    // indexOfChild() gives -1 for an interface that is not a direct child, so 0 or more means the
    // information row is found right below the window.
    QVERIFY(frame->indexOfChild(QAccessible::queryAccessibleInterface(window.info_frame)) >= 0);

    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(window.scan_btn);
    QVERIFY(button);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QString::fromUtf8("סריקה מחדש"));
    window.scan_btn->setEnabled(false);
    // The state is read through the interface obtained before the change, so it must follow the
    // button and not be a snapshot.
    QVERIFY(button->state().disabled);
    window.scan_btn->setEnabled(true);

    QAccessibleInterface* local = QAccessible::queryAccessibleInterface(window.local_details);
    QVERIFY(local);
    QCOMPARE(local->text(QAccessible::Name), QString::fromUtf8("מזהה..."));

    // Qt reports an entry's placeholder as its description, never as its value.
    for (QLineEdit* entry : {window.ip_entry, window.search_entry}) {
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(entry);
        QVERIFY(field);
        QCOMPARE(field->role(), QAccessible::EditableText);
        QCOMPARE(field->text(QAccessible::Description), entry->placeholderText());
        // Were the hint reported as the value, a screen reader would announce it as something the
        // user had typed.
        QCOMPARE(field->text(QAccessible::Value), QString());
    }
    QVERIFY(QAccessible::queryAccessibleInterface(window.result_box)->state().editable);
    QAccessible::setActive(false);
}

// Widgets need a full QApplication, which this macro creates before the tests run; initTestCase
// relies on it through qApp.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
