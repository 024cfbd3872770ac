#include "ip_scanner_tarnwick/line_tooltip.h"

#include <QCursor>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <mutex>
#include <thread>

#include "discovery/mac_vendor.h"
#include "discovery/sweep.h"
#include "ip_scanner_tarnwick/result_line_fields.h"
#include "ip_scanner_tarnwick/theme.h"
#include "ip_scanner_tarnwick/utf8_text.h"
#include "platform/thread_annotations.h"

namespace {

std::optional<QString> vendor_row(const QString& mac) {
    const discovery::MacVendor vendor = discovery::lookup_mac_vendor(mac.toStdString());
    switch (vendor.kind) {
    case discovery::MacKind::known_vendor: return QString::fromUtf8("יצרן: ") + from_utf8(vendor.name);
    case discovery::MacKind::private_address: return QString::fromUtf8("כתובת MAC פרטית (אקראית)");
    case discovery::MacKind::unknown_vendor: return QString::fromUtf8("יצרן: לא ידוע");
    case discovery::MacKind::not_a_mac: break;
    }
    return std::nullopt;
}

}  // namespace

// The one road from a lookup thread back to the tooltip. The thread posts under the lock,
// and the tooltip clears `target` under the same lock before it goes, so a post either
// lands while the tooltip exists (and is dropped with it if not yet run) or is not made.
struct LineTooltip::Mailbox {
    std::mutex mutex;
    LineTooltip* target = nullptr;
};

LineTooltip::LineTooltip(QPlainTextEdit* box, const CorvaneServices& services)
    : QObject(box),
      box_(box),
      default_gateway_(services.default_gateway),
      reverse_name_(services.reverse_name),
      give_up_(services.reverse_name_give_up),
      mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->target = this;
    // The tooltip is the window's only one: it takes the window's face for the Hebrew rows.
    QToolTip::setFont(theme::font(theme::Face::Arial, 13));
    box_->viewport()->installEventFilter(this);
}

LineTooltip::~LineTooltip() {
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->target = nullptr;
}

void LineTooltip::set_local_address(const QString& address) { local_address_ = address; }

void LineTooltip::forget_hosts() {
    ++generation_;
    names_.clear();
    gateway_.reset();
}

QString LineTooltip::known_name(const QString& address) const {
    const auto name = names_.constFind(address);
    return name != names_.cend() && name->state == NameState::found ? name->text : QString();
}

QStringList LineTooltip::rows_for(const QString& line) {
    const std::optional<ResultLineFields> fields = result_line_fields(line);
    if (!fields) return {};
    QStringList rows;
    if (const std::optional<QString> vendor = vendor_row(fields->mac)) rows << *vendor;
    if (!local_address_.isEmpty() && fields->address == local_address_) rows << QString::fromUtf8("המחשב הזה");
    if (!gateway_) {
        const std::optional<std::string> gateway = default_gateway_ ? default_gateway_() : std::nullopt;
        gateway_ = gateway ? std::optional<QString>(QString::fromStdString(*gateway)) : std::nullopt;
    }
    if (*gateway_ && fields->address == **gateway_) rows << QString::fromUtf8("נתב (שער ברירת מחדל)");
    if (line.endsWith(from_utf8(discovery::kNoPingMark)))
        rows << QString::fromUtf8("לא ענה לפינג, נמצא בטבלת השכנים של המחשב");
    if (const auto name = names_.constFind(fields->address); name != names_.cend() && name->state == NameState::found)
        rows << QString::fromUtf8("שם: ") + name->text;
    return rows;
}

QString LineTooltip::tooltip_text(const QStringList& rows) {
    // QToolTip guesses markup from the text itself; escaped rows in a right-to-left block
    // show a name such as "<b>x" as it is.
    QStringList escaped;
    for (const QString& row : rows) escaped << row.toHtmlEscaped();
    return QStringLiteral("<div dir=\"rtl\" style=\"white-space:pre\">") + escaped.join(QStringLiteral("<br>")) +
           QStringLiteral("</div>");
}

bool LineTooltip::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the viewport also reports while the box is being destroyed.
    if (event->type() == QEvent::ToolTip && watched == box_->viewport()) {
        show_for(static_cast<QHelpEvent*>(event)->pos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void LineTooltip::show_for(const QPoint& viewport_pos) {
    const QTextCursor cursor = box_->cursorForPosition(viewport_pos);
    const QRect caret = box_->cursorRect(cursor);
    const bool on_line = viewport_pos.y() >= caret.top() && viewport_pos.y() <= caret.bottom();
    const QString line = cursor.block().text();
    const std::optional<ResultLineFields> fields = on_line ? result_line_fields(line) : std::nullopt;
    if (!fields) {
        shown_address_.clear();
        QToolTip::hideText();
        return;
    }
    if (!names_.contains(fields->address)) ask_name(fields->address);
    shown_address_ = fields->address;
    shown_at_ = box_->viewport()->mapToGlobal(viewport_pos);
    // The tooltip stays while the pointer is on the line.
    shown_rect_ = QRect(0, caret.top(), box_->viewport()->width(), caret.height());
    const QStringList rows = rows_for(line);
    if (rows.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(shown_at_, tooltip_text(rows), box_->viewport(), shown_rect_);
}

void LineTooltip::ask_name(const QString& address) {
    if (!reverse_name_) {
        names_.insert(address, {NameState::none, {}});
        return;
    }
    names_.insert(address, {NameState::asked, {}});
    const unsigned generation = generation_;
    try {
        std::thread([lookup = reverse_name_, ipv4 = address.toStdString(), mailbox = mailbox_, generation] {
            std::optional<std::string> name;
            try {
                name = lookup(ipv4);
            } catch (...) {
            }
            const std::lock_guard lock(mailbox->mutex);
            if (LineTooltip* target = mailbox->target) {
                const thread_annotations::PostingAction posting;
                QMetaObject::invokeMethod(
                    target,
                    [target, generation, address = QString::fromStdString(ipv4),
                     found = name ? std::optional<QString>(QString::fromStdString(*name)) : std::nullopt] {
                        thread_annotations::posted_action_runs();
                        target->name_arrived(generation, address, found);
                    },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (...) {
        names_[address] = {NameState::none, {}};  // no thread to be had: no name this sweep
        return;
    }
    QTimer::singleShot(give_up_, this, [this, generation, address] { give_up_name(generation, address); });
}

void LineTooltip::name_arrived(unsigned generation, const QString& address, std::optional<QString> name) {
    if (generation != generation_) return;
    const auto entry = names_.find(address);
    if (entry == names_.end() || entry->state != NameState::asked) return;  // given up already
    if (name && !name->isEmpty())
        *entry = {NameState::found, *name};
    else
        *entry = {NameState::none, {}};
    refresh_if_shown(address);
}

void LineTooltip::give_up_name(unsigned generation, const QString& address) {
    if (generation != generation_) return;
    const auto entry = names_.find(address);
    if (entry != names_.end() && entry->state == NameState::asked) *entry = {NameState::none, {}};
}

void LineTooltip::refresh_if_shown(const QString& address) {
    if (address != shown_address_) return;
    // Shown, or not shown for lack of rows while the pointer is still on the line.
    const bool pointer_on_line =
        box_->viewport()->underMouse() && shown_rect_.contains(box_->viewport()->mapFromGlobal(QCursor::pos()));
    if (!QToolTip::isVisible() && !pointer_on_line) return;
    const QTextCursor cursor = box_->cursorForPosition(box_->viewport()->mapFromGlobal(shown_at_));
    const QString line = cursor.block().text();
    const std::optional<ResultLineFields> fields = result_line_fields(line);
    if (!fields || fields->address != address) return;  // the box has been redrawn since
    const QStringList rows = rows_for(line);
    if (!rows.isEmpty()) QToolTip::showText(shown_at_, tooltip_text(rows), box_->viewport(), shown_rect_);
}
