#include "ip_scanner_tarnwick/tarnwick_corvane.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <string_view>

#include "discovery/host_probes.h"
#include "discovery/result_list.h"
#include "discovery/sweep.h"
#include "ip_scanner_tarnwick/branding.h"
#include "ip_scanner_tarnwick/edit_history.h"
#include "ip_scanner_tarnwick/layout.h"
#include "ip_scanner_tarnwick/line_actions.h"
#include "ip_scanner_tarnwick/line_tooltip.h"
#include "ip_scanner_tarnwick/theme.h"
#include "ip_scanner_tarnwick/utf8_text.h"
#include "ip_scanner_tarnwick/ui_post.h"
#include "platform/qt/browser.h"
#include "results/live_filter.h"

namespace {

const QString kScanIdle = QString::fromUtf8("סריקה מחדש");
const QString kScanBusy = QString::fromUtf8("סורק...");
const QString kNoConnectionText = QString::fromUtf8("אין חיבור אינטרנט");

// A plain top-level widget reaches assistive technology as a client area; this one is the
// application's frame, named by its title, as screen readers expect of a main window.
QAccessibleInterface* accessible_frame(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String(TarnwickCorvane::staticMetaObject.className())) return nullptr;
    auto* window = qobject_cast<QWidget*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

// The entry's own edit menu (Qt's, in Hebrew), laid out right to left as Hebrew reads,
// though the window is laid out left to right.
void give_right_to_left_menu(QLineEdit* entry) {
    entry->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(entry, &QWidget::customContextMenuRequested, entry, [entry](const QPoint& pos) {
        QMenu* menu = entry->createStandardContextMenu();
        menu->setLayoutDirection(Qt::RightToLeft);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(entry->mapToGlobal(pos));
    });
}

// The tool row's fields and buttons, next in `row` with 5 pixels on each side.
QLineEdit* add_tool_entry(QHBoxLayout* row, const char* name, const char* placeholder, int width) {
    auto* entry = new QLineEdit(row->parentWidget());
    entry->setObjectName(name);
    entry->setPlaceholderText(QString::fromUtf8(placeholder));
    entry->setFixedWidth(width);
    layout::side_by_side(row, entry, 5);
    return entry;
}

QPushButton* add_tool_button(QHBoxLayout* row, const char* name, const QString& text) {
    auto* button = new QPushButton(text, row->parentWidget());
    button->setObjectName(name);
    button->setFixedWidth(120);
    layout::side_by_side(row, button, 5);
    return button;
}

}  // namespace

TarnwickCorvane::TarnwickCorvane(CorvaneServices services)
    : services_(std::move(services)), scan_tasks_(services_.start_scan_task) {
    QAccessible::installFactory(accessible_frame);  // once: Qt ignores a factory it already has
    setWindowTitle("Tarnwick Technology - Corvane v4.0");
    resize(1000, 900);
    all_results = {};

    setStyleSheet(theme::window_style_sheet());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The window may be made smaller than its contents (a small laptop screen): what does
    // not fit is clipped instead of the window refusing to shrink.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    build_header(column);
    build_information_row(column);
    build_tool_row(column);
    build_result_box(column);
    column->addStretch(1);  // a taller window only adds room above the footer
    build_footer(column);
    line_tooltip = new LineTooltip(result_box, services_);
    edit_history = new EditHistory(result_box);
    // The export takes the names that the tooltip knows at that moment.
    line_actions = new LineActions(result_box, all_results, services_,
                                   {[this](const QString& address) { return line_tooltip->known_name(address); },
                                    [this] { return swept_prefix_; }},
                                   edit_history);

    init_app();
}

TarnwickCorvane::~TarnwickCorvane() {
    // Nothing posted runs any more, and a WAN lookup still waiting is cut short rather than
    // waited for. Sweeps under way run their remaining host numbers; the process exits
    // after the last.
    closing_.store(true);
    scan_tasks_.join_all();
    if (identity_task_.joinable()) identity_task_.join();
}

void TarnwickCorvane::build_header(QVBoxLayout* column) {
    header = new QFrame(this);
    header->setObjectName("header");
    layout::stack(column, header, {.pad_top = 10, .pad_bottom = 10});
    auto* labels = new QVBoxLayout(header);
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(0);
    branding::fill_header(header, labels);
}

void TarnwickCorvane::build_information_row(QVBoxLayout* column) {
    info_frame = new QFrame(this);
    info_frame->setObjectName("info_frame");
    layout::stack(column, info_frame, {.pad_x = 30, .pad_top = 10, .pad_bottom = 10, .full_width = true});
    auto* row = new layout::SpareSharingRow(info_frame, 15);
    row->setContentsMargins(0, 10, 0, 10);

    local_box = build_identity_box(row, "local", "\U0001F4BB מחשב בודק (Local)");
    local_details = build_identity_details(local_box, "local_details", 14, "מזהה...");
    wan_box = build_identity_box(row, "wan", "\U0001F310 חיבור חיצוני (WAN)");
    wan_details = build_identity_details(wan_box, "wan_details", 13, "בודק...");
}

// A box of the information row with its title; `name` gives "<name>_box" and "<name>_title".
QFrame* TarnwickCorvane::build_identity_box(layout::SpareSharingRow* row, const char* name, const char* title) {
    auto* box = new QFrame(info_frame);
    box->setObjectName(QString("%1_box").arg(name));
    // Each box is as wide as its text needs plus half of what the row has left: a long
    // host name keeps its lead over a short WAN line however wide the window is.
    row->addWidget(box);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);

    QLabel* title_label = theme::plain_label(QString::fromUtf8(title), QString("%1_title").arg(name),
                                             theme::font(theme::Face::Arial, 12, true), box);
    layout::stack(lines, title_label, {.pad_top = 5, .pad_bottom = 0});
    return box;
}

QLabel* TarnwickCorvane::build_identity_details(QFrame* box, const char* name, int pixel_size, const char* initial) {
    QLabel* details =
        theme::plain_label(QString::fromUtf8(initial), name, theme::font(theme::Face::Consolas, pixel_size), box);
    layout::stack(static_cast<QVBoxLayout*>(box->layout()), details, {.pad_top = 5, .pad_bottom = 5});
    return details;
}

void TarnwickCorvane::build_tool_row(QVBoxLayout* column) {
    tool_frame = new QFrame(this);
    tool_frame->setObjectName("tool_frame");
    layout::stack(column, tool_frame, {.pad_x = 30, .pad_top = 10, .pad_bottom = 10, .full_width = true});
    auto* row = new QHBoxLayout(tool_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    ip_entry = add_tool_entry(row, "ip_entry", "טווח רשת", 180);
    scan_btn = add_tool_button(row, "scan_btn", kScanIdle);
    connect(scan_btn, &QPushButton::clicked, this, &TarnwickCorvane::start_scan);
    QPushButton* speed_test_btn = add_tool_button(row, "speed_test_btn", QString::fromUtf8("\U0001F680 בדיקת מהירות"));
    connect(speed_test_btn, &QPushButton::clicked, this, &TarnwickCorvane::open_speed_test);
    row->addStretch(1);
    search_entry = add_tool_entry(row, "search_entry", "\U0001F50D חיפוש מהיר...", 320);
    search_entry->installEventFilter(this);
    give_right_to_left_menu(ip_entry);
    give_right_to_left_menu(search_entry);
}

void TarnwickCorvane::build_result_box(QVBoxLayout* column) {
    result_box = new QPlainTextEdit(this);
    result_box->setObjectName("result_box");
    result_box->setFixedSize(940, 400);
    result_box->setFont(theme::font(theme::Face::Consolas, 14));
    result_box->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout::stack(column, result_box, {.pad_x = 30, .pad_top = 10, .pad_bottom = 10});
}

void TarnwickCorvane::build_footer(QVBoxLayout* column) {
    footer_frame = new QFrame(this);
    footer_frame->setObjectName("footer_frame");
    column->addWidget(footer_frame);
    auto* labels = new QVBoxLayout(footer_frame);
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(0);
    branding::LinkLabel* web_link = branding::fill_footer(footer_frame, labels);
    connect(web_link, &branding::LinkLabel::pressed, this, &TarnwickCorvane::open_website);
}

template <typename Action>
void TarnwickCorvane::post(Action action) {
    post_to_ui(this, [this, action = std::move(action)]() mutable {
        if (!closing_.load()) action();
    });
}

void TarnwickCorvane::init_app() {
    // Runs on the UI thread as soon as the event loop does, while the identity task waits
    // for the WAN lookup, so that the first sweep does not pay for it.
    QMetaObject::invokeMethod(this, &TarnwickCorvane::warm_up_sweep_fonts, Qt::QueuedConnection);
    identity_task_ = std::thread([this] { get_system_info(); });
}

// A sweep shows what nothing has drawn before it: result lines with every device text and
// its emoji, and the busy scan button. Drawn the first time in the first sweep's paint,
// loading their fonts and glyphs held the UI thread just as the lines poured in.
void TarnwickCorvane::warm_up_sweep_fonts() {
    std::vector<std::pair<QFont, QString>> texts;
    texts.emplace_back(result_box->font(), from_utf8(discovery::result_header()));
    for (const discovery::PortLabel& entry : discovery::ports) {
        texts.emplace_back(result_box->font(), from_utf8(discovery::format_result_line(
                                                   "198.51.100.254", "02:AA:BB:CC:DD:EE", entry.label)));
    }
    texts.emplace_back(result_box->font(), from_utf8(discovery::format_result_line(
                                               "198.51.100.254", discovery::kUnknownMac, discovery::kNetworkDevice)));
    texts.emplace_back(scan_btn->font(), kScanBusy);
    theme::warm_up_fonts(texts);
}

void TarnwickCorvane::get_system_info() {
    discovery::IdentitySink sink;
    sink.show_local_line = [this](std::string line, std::string address) {
        post([this, line = std::move(line), address = std::move(address)] {
            local_details->setText(from_utf8(line));
            line_tooltip->set_local_address(from_utf8(address));
        });
    };
    sink.set_prefix = [this](std::string base) {
        post([this, base = std::move(base)] {
            ip_entry->clear();
            ip_entry->insert(from_utf8(base));
        });
    };
    sink.show_wan_line = [this](std::string line) {
        post([this, line = std::move(line)] { wan_details->setText(from_utf8(line)); });
    };
    sink.show_no_connection = [this] {
        post([this] {
            wan_details->setText(kNoConnectionText);
            theme::show_in_alert_colour(wan_details);
        });
    };
    sink.start_scan = [this] { post([this] { start_scan(); }); };
    discovery::get_system_info(services_.identity, sink, closing_);
}

void TarnwickCorvane::open_speed_test() {
    if (services_.browser) services_.browser->open(branding::speed_test_address());
}

void TarnwickCorvane::open_website() {
    if (services_.browser) services_.browser->open(branding::website_address());
}

std::string TarnwickCorvane::identify_device(const std::string& ip) { return discovery::identify_device(ip); }

void TarnwickCorvane::start_scan() {
    if (closing_.load()) return;
    line_tooltip->forget_hosts();
    clear_results();
    scan_btn->setEnabled(false);
    scan_btn->setText(kScanBusy);
    const std::string base = ip_entry->text().toStdString();
    swept_prefix_ = ip_entry->text();
    try {
        scan_tasks_.spawn([this, base] { run_network_scan(base); });
    } catch (...) {
        // The system has no thread left for the sweep: it ends at once, like a sweep
        // without workers, and the button comes back.
        sweep_finished();
    }
}

void TarnwickCorvane::run_network_scan(const std::string& base) {
    // On the scan task: `this` is only used to post, and inside actions on the UI thread.
    discovery::SweepSink sink;
    sink.line_found = [this](std::string line) { post([this, line = std::move(line)] { add_result(line); }); };
    // The one post that gives the button back; the engine calls it on every path.
    sink.sweep_done = [this] { post([this] { sweep_finished(); }); };
    discovery::run_network_scan(base, sink);
}

std::string TarnwickCorvane::get_mac_address(const std::string& ip, const platform::LaunchOptions& startupinfo) {
    return discovery::get_mac_address(ip, startupinfo);
}

void TarnwickCorvane::filter_results(QKeyEvent*) {
    render_results(results::select_matching(all_results, search_entry->text().toStdString()));
}

void TarnwickCorvane::clear_results() {
    all_results = {};
    edit_history->program_edit(false, [this] {
        result_box->clear();
        result_box->insertPlainText(from_utf8(discovery::result_header()));
    });
}

void TarnwickCorvane::add_result(const std::string& res_line) {
    all_results.push_back(res_line);
    // Appended through a cursor of its own, so that a user who is selecting an address to
    // copy it keeps the selection and the caret while lines arrive.
    const int anchor = result_box->textCursor().anchor();
    const int position = result_box->textCursor().position();
    QTextCursor end(result_box->document());
    end.movePosition(QTextCursor::End);
    edit_history->program_edit(true, [&] { end.insertText(from_utf8(res_line) + '\n'); });
    // A caret or selection that touched the end would otherwise grow over the new line.
    if (const QTextCursor user = result_box->textCursor(); user.anchor() != anchor || user.position() != position) {
        QTextCursor kept(result_box->document());
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        result_box->setTextCursor(kept);
    }
    // To the end's start: the last line's beginning, also when the user had scrolled right.
    result_box->verticalScrollBar()->setValue(result_box->verticalScrollBar()->maximum());
    result_box->horizontalScrollBar()->setValue(result_box->horizontalScrollBar()->minimum());
}

void TarnwickCorvane::render_results(const std::vector<std::string>& lines) {
    QString text = from_utf8(discovery::result_header());
    for (const std::string& line : lines) text += from_utf8(line) + '\n';
    edit_history->program_edit(false, [&] { result_box->setPlainText(text); });
}

void TarnwickCorvane::sweep_finished() {
    scan_btn->setEnabled(true);
    scan_btn->setText(kScanIdle);
}

void TarnwickCorvane::closeEvent(QCloseEvent* event) {
    // Only watched, never vetoed: the window closes at once, and from this moment on no
    // posted action runs, no sweep starts, and the WAN lookup gives up.
    closing_.store(true);
    QWidget::closeEvent(event);
}

bool TarnwickCorvane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_entry && event->type() == QEvent::KeyRelease) filter_results(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}
