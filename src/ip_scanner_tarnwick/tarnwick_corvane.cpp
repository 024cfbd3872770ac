#include "ip_scanner_tarnwick/tarnwick_corvane.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "build_config.h"
#include "discovery/host_probes.h"
#include "discovery/result_list.h"
#include "discovery/sweep.h"
#include "ip_scanner_tarnwick/branding.h"
#include "ip_scanner_tarnwick/layout.h"
#include "ip_scanner_tarnwick/theme.h"
#include "ip_scanner_tarnwick/thread_annotations.h"
#include "ip_scanner_tarnwick/wan_lookup.h"
#include "platform/browser.h"
#include "platform/https.h"
#include "platform/sockets.h"
#include "results/live_filter.h"

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

constexpr auto kDrainQueueEvent = static_cast<QEvent::Type>(QEvent::User + 1);

const QString kScanIdle = QString::fromUtf8("סריקה מחדש");
const QString kScanBusy = QString::fromUtf8("סורק...");
const QString kNoConnectionText = QString::fromUtf8("אין חיבור אינטרנט");
const QString kNoConnectionColour = QStringLiteral("#ef4444");

void set_text_colour(QLabel* label, const QString& colour) {
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
}

// A plain top-level widget reaches assistive technology as a client area; this one is the
// application's frame, named by its title, as screen readers expect of a main window.
QAccessibleInterface* accessible_frame(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String(TarnwickCorvane::staticMetaObject.className())) return nullptr;
    auto* window = qobject_cast<QWidget*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

}  // namespace

CorvaneServices production_services() {
    CorvaneServices services;
    services.identity.host_name = [] { return platform::host_name(); };
    services.identity.route_probe = [] { return platform::udp_route_local_address(build_config::route_probe_target, 80); };
    services.identity.wan_lookup = [](const std::atomic<bool>& cancel) {
        platform::HttpsRequest request;
        request.host = build_config::ipinfo_host;
        request.path = "/json/";
        return look_up_wan(request, cancel);
    };
    services.browser = &platform::system_browser();
    return services;
}

TarnwickCorvane::TarnwickCorvane() : TarnwickCorvane(production_services()) {}

TarnwickCorvane::TarnwickCorvane(CorvaneServices services)
    : TarnwickCorvane([&services](const std::atomic<bool>*) { return std::move(services); }) {}

TarnwickCorvane::TarnwickCorvane(const ServicesFactory& make_services) : services_(make_services(&closing_)) {
    // Background threads reach the UI only through this queue; an event wakes the UI
    // thread to run what they posted. The queue never wakes a window that has closed it.
    ui_queue_ = std::make_shared<discovery::UiQueue>([this] {
        auto* wake = new QEvent(kDrainQueueEvent);
        thread_annotations::happens_before(this);
        QCoreApplication::postEvent(this, wake);
    });

    QAccessible::installFactory(accessible_frame);  // once: Qt ignores a factory it already has
    setWindowTitle("Tarnwick Technology - Corvane v4.0");
    resize(1000, 900);
    all_results = {};
    build_window();
    init_app();
}

TarnwickCorvane::~TarnwickCorvane() {
    // Sweeps under way run their remaining host numbers; the process exits after the last.
    stop_posted_work();
    scan_tasks_.join_all();
    if (identity_task_.joinable()) identity_task_.join();
}

void TarnwickCorvane::build_window() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The window may be made smaller than its contents (a small laptop screen): what does
    // not fit is clipped instead of the window refusing to shrink.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    header = new QFrame(this);
    header->setObjectName("header");
    header->setStyleSheet("#header { background: transparent; }");
    layout::stack(column, header, {.pad_top = 10, .pad_bottom = 10});
    auto* header_column = new QVBoxLayout(header);
    header_column->setContentsMargins(0, 0, 0, 0);
    header_column->setSpacing(0);
    branding::fill_header(header, header_column);

    info_frame = new QFrame(this);
    info_frame->setObjectName("info_frame");
    info_frame->setStyleSheet("#info_frame { background: #1e293b; border: 1px solid #334155; }");
    layout::stack(column, info_frame, {.pad_x = 30, .pad_top = 10, .pad_bottom = 10, .full_width = true});
    auto* info_row = new QHBoxLayout(info_frame);
    info_row->setContentsMargins(0, 10, 0, 10);
    info_row->setSpacing(0);

    const auto make_box = [this, info_row](const char* name, const char* title, int details_size, QLabel*& details,
                                           const char* initial) {
        auto* box = new QFrame(info_frame);
        box->setObjectName(name);
        box->setStyleSheet(QString("#%1 { background: #0f172a; border-radius: 10px; }").arg(name));
        // Equal stretch splits the row evenly, but never below what a box's text needs while
        // the row has room: a long host name takes width from a short WAN line.
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        layout::side_by_side(info_row, box, 15, 1);
        auto* box_column = new QVBoxLayout(box);
        box_column->setContentsMargins(0, 0, 0, 0);
        box_column->setSpacing(0);

        // Every label shows its text as it is: a reply from outside must not become markup.
        auto* title_label = new QLabel(QString::fromUtf8(title), box);
        title_label->setTextFormat(Qt::PlainText);
        title_label->setFont(theme::font(theme::Face::Arial, 12, true));
        set_text_colour(title_label, "#60a5fa");
        layout::stack(box_column, title_label, {.pad_top = 5, .pad_bottom = 0});

        details = new QLabel(QString::fromUtf8(initial), box);
        details->setTextFormat(Qt::PlainText);
        details->setFont(theme::font(theme::Face::Consolas, details_size));
        set_text_colour(details, "#ffffff");
        layout::stack(box_column, details, {.pad_top = 5, .pad_bottom = 5});
        return box;
    };
    local_box = make_box("local_box", "\U0001F4BB מחשב בודק (Local)", 14, local_details, "מזהה...");
    wan_box = make_box("wan_box", "\U0001F310 חיבור חיצוני (WAN)", 13, wan_details, "בודק...");
    local_details->setObjectName("local_details");
    wan_details->setObjectName("wan_details");

    tool_frame = new QFrame(this);
    tool_frame->setObjectName("tool_frame");
    tool_frame->setStyleSheet("#tool_frame { background: transparent; }");
    layout::stack(column, tool_frame, {.pad_x = 30, .pad_top = 10, .pad_bottom = 10, .full_width = true});
    auto* tool_row = new QHBoxLayout(tool_frame);
    tool_row->setContentsMargins(0, 0, 0, 0);
    tool_row->setSpacing(0);

    ip_entry = new QLineEdit(tool_frame);
    ip_entry->setObjectName("ip_entry");
    ip_entry->setPlaceholderText(QString::fromUtf8("טווח רשת"));
    ip_entry->setFixedWidth(180);
    layout::side_by_side(tool_row, ip_entry, 5);

    scan_btn = new QPushButton(kScanIdle, tool_frame);
    scan_btn->setObjectName("scan_btn");
    scan_btn->setFixedWidth(120);
    scan_btn->setStyleSheet(
        "#scan_btn { background: #2563eb; }"
        "#scan_btn:hover { background: #1d4ed8; }"
        "#scan_btn:disabled { background: #1e3a5f; color: #7c8798; }");
    connect(scan_btn, &QPushButton::clicked, this, &TarnwickCorvane::start_scan);
    layout::side_by_side(tool_row, scan_btn, 5);

    auto* speed_test_btn = new QPushButton(QString::fromUtf8("\U0001F680 בדיקת מהירות"), tool_frame);
    speed_test_btn->setObjectName("speed_test_btn");
    speed_test_btn->setFixedWidth(120);
    speed_test_btn->setStyleSheet(
        "#speed_test_btn { background: #1e293b; border: 1px solid #3b82f6; }"
        "#speed_test_btn:hover { background: #334155; }");
    connect(speed_test_btn, &QPushButton::clicked, this, &TarnwickCorvane::open_speed_test);
    layout::side_by_side(tool_row, speed_test_btn, 5);

    tool_row->addStretch(1);
    search_entry = new QLineEdit(tool_frame);
    search_entry->setObjectName("search_entry");
    search_entry->setPlaceholderText(QString::fromUtf8("\U0001F50D חיפוש מהיר..."));
    search_entry->setFixedWidth(320);
    layout::side_by_side(tool_row, search_entry, 5);
    search_entry->installEventFilter(this);

    result_box = new QPlainTextEdit(this);
    result_box->setObjectName("result_box");
    result_box->setFixedSize(940, 400);
    result_box->setFont(theme::font(theme::Face::Consolas, 14));
    result_box->setLineWrapMode(QPlainTextEdit::NoWrap);
    result_box->setStyleSheet("#result_box { border: 1px solid #3b82f6; }");
    layout::stack(column, result_box, {.pad_x = 30, .pad_top = 10, .pad_bottom = 10});

    // A taller window only adds room above the footer.
    column->addStretch(1);

    footer_frame = new QFrame(this);
    footer_frame->setObjectName("footer_frame");
    footer_frame->setStyleSheet("#footer_frame { background: #0f172a; }");
    column->addWidget(footer_frame);
    auto* footer_column = new QVBoxLayout(footer_frame);
    footer_column->setContentsMargins(0, 0, 0, 0);
    footer_column->setSpacing(0);
    branding::fill_footer(footer_frame, footer_column, [this] {
        if (services_.browser) services_.browser->open(branding::website_address());
    });
}

void TarnwickCorvane::init_app() {
    identity_task_ = std::thread([this] { get_system_info(); });
}

void TarnwickCorvane::get_system_info() {
    const discovery::PostToUi to_ui = post();
    discovery::IdentitySink sink;
    sink.show_local_line = [this, to_ui](std::string line) {
        to_ui([this, line = std::move(line)] { local_details->setText(qt(line)); });
    };
    sink.set_prefix = [this, to_ui](std::string base_ip) {
        to_ui([this, base_ip = std::move(base_ip)] {
            ip_entry->clear();
            ip_entry->insert(qt(base_ip));
        });
    };
    sink.show_wan_line = [this, to_ui](std::string line) {
        to_ui([this, line = std::move(line)] { wan_details->setText(qt(line)); });
    };
    sink.show_no_connection = [this, to_ui] {
        to_ui([this] {
            wan_details->setText(kNoConnectionText);
            set_text_colour(wan_details, kNoConnectionColour);
        });
    };
    sink.start_scan = [this, to_ui] { to_ui([this] { start_scan(); }); };
    discovery::get_system_info(services_.identity, sink, closing_);
}

void TarnwickCorvane::open_speed_test() {
    if (services_.browser) services_.browser->open(branding::speed_test_address());
}

std::string TarnwickCorvane::identify_device(const std::string& ip) { return discovery::identify_device(ip); }

void TarnwickCorvane::start_scan() {
    if (closing_.load()) return;
    clear_results();
    scan_btn->setEnabled(false);
    scan_btn->setText(kScanBusy);
    const std::string base = ip_entry->text().toStdString();
    scan_tasks_.spawn([this, base] { run_network_scan(base); });
}

void TarnwickCorvane::run_network_scan(const std::string& base) {
    // Runs on the scan task: `this` is only used inside actions run on the UI thread.
    const discovery::PostToUi to_ui = post();
    discovery::SweepSink sink;
    sink.line_found = [this, to_ui](std::string line) {
        to_ui([this, line = std::move(line)] { add_result(line); });
    };
    sink.sweep_done = [this, to_ui] { to_ui([this] { sweep_finished(); }); };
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
    result_box->clear();
    result_box->insertPlainText(qt(discovery::result_header()));
}

void TarnwickCorvane::add_result(const std::string& res_line) {
    all_results.push_back(res_line);
    // Appended through a cursor of its own, so that a user who is selecting an address to
    // copy it keeps the selection and the caret while lines arrive.
    const int anchor = result_box->textCursor().anchor();
    const int position = result_box->textCursor().position();
    QTextCursor end(result_box->document());
    end.movePosition(QTextCursor::End);
    end.insertText(qt(res_line) + '\n');
    // A caret or selection that touched the end would otherwise grow over the new line.
    if (const QTextCursor user = result_box->textCursor(); user.anchor() != anchor || user.position() != position) {
        QTextCursor kept(result_box->document());
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        result_box->setTextCursor(kept);
    }
    result_box->verticalScrollBar()->setValue(result_box->verticalScrollBar()->maximum());
}

void TarnwickCorvane::render_results(const std::vector<std::string>& lines) {
    QString text = qt(discovery::result_header());
    for (const std::string& line : lines) text += qt(line) + '\n';
    result_box->setPlainText(text);
}

void TarnwickCorvane::sweep_finished() {
    scan_btn->setEnabled(true);
    scan_btn->setText(kScanIdle);
}

void TarnwickCorvane::stop_posted_work() {
    // Pending and later posts are dropped; a WAN lookup still waiting is cut short rather
    // than waited for.
    ui_queue_->close();
    closing_.store(true);
}

void TarnwickCorvane::closeEvent(QCloseEvent* event) {
    // Only watched, never vetoed: the window closes at once, and from this moment on no
    // posted action runs and no sweep starts, though Qt may still deliver wake-ups queued
    // before the close.
    stop_posted_work();
    QWidget::closeEvent(event);
}

void TarnwickCorvane::customEvent(QEvent* event) {
    thread_annotations::happens_after(this);
    if (event->type() == kDrainQueueEvent) ui_queue_->drain();
}

bool TarnwickCorvane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_entry && event->type() == QEvent::KeyRelease) filter_results(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}
