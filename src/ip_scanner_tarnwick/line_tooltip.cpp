/*
 * Shows a tooltip for the result line under the pointer and fills in host names as they arrive. A
 * tooltip event on the viewport leads to show_for, which asks the name service about the line's
 * address, records address, position and rectangle, and shows the rows known so far. An arriving
 * name is posted to the UI thread, where refresh_if_shown rebuilds the rows if that address is
 * still the recorded one. Repaints run hide_if_line_changed, which drops the record once a
 * different line lies at the recorded position.
 */
#include "ip_scanner_tarnwick/line_tooltip.h"

#include <QCursor>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolTip>

#include "discovery/mac_vendor.h"
#include "discovery/sweep.h"
#include "ip_scanner_tarnwick/result_line_fields.h"
#include "ip_scanner_tarnwick/theme.h"
#include "ip_scanner_tarnwick/utf8_text.h"
#include "ip_scanner_tarnwick/ui_post.h"

namespace {

// A MAC without a known vendor still gets a row saying so; only text that is not a MAC gives
// nullopt, and rows_for then adds nothing.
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

LineTooltip::LineTooltip(QPlainTextEdit* box, const CorvaneServices& services)
    : QObject(box), box_(box), default_gateway_(services.default_gateway) {
    discovery::NameLookups lookups;
    lookups.reverse_dns = services.reverse_name;
    lookups.ask_the_lan = services.ask_lan_names;
    lookups.give_up = services.reverse_name_give_up;
    // The posted call runs after this callback may have returned, so it carries its own copy of
    // the address rather than the reference.
    names_ = std::make_unique<discovery::NameService>(std::move(lookups), [this](const std::string& address) {
        // On a thread of the service, which the destructor waits for: `this` is alive.
        post_to_ui(this, [this, address = QString::fromStdString(address)] { refresh_if_shown(address); });
    });
    // The tooltip is the window's only one: it takes the window's face for the Hebrew rows.
    QToolTip::setFont(theme::font(theme::Face::Arial, 13));
    box_->viewport()->installEventFilter(this);
    // Scrolling and every change of the text repaint the box.
    connect(box_, &QPlainTextEdit::updateRequest, this, [this] { hide_if_line_changed(); });
}

// Before the QObject goes: no name is posted to it from now on.
LineTooltip::~LineTooltip() { names_.reset(); }

// rows_for compares this as text with the line's address, so it has to be in the same dotted form.
// While it is empty, no line is marked as this PC.
void LineTooltip::set_local_address(const QString& address) { local_address_ = address; }

// Resetting the outer optional makes the next rows_for call default_gateway_ again. The local
// address and the record of the shown tooltip are kept.
void LineTooltip::forget_hosts() {
    names_->forget();
    gateway_.reset();
}

QString LineTooltip::known_name(const QString& address) const {
    const std::optional<std::string> name = names_->known_name(address.toStdString());
    return name ? QString::fromStdString(*name) : QString();
}

// Builds the rows from what is known at the moment and does not call ask itself; show_for does
// that first. The order is fixed: vendor, this PC, gateway, no ping, names.
QStringList LineTooltip::rows_for(const QString& line) {
    const std::optional<ResultLineFields> fields = result_line_fields(line);
    if (!fields) return {};
    QStringList rows;
    if (const std::optional<QString> vendor = vendor_row(fields->mac)) rows << *vendor;
    if (!local_address_.isEmpty() && fields->address == local_address_) rows << QString::fromUtf8("המחשב הזה");
    // The outer optional says whether the gateway was read in this sweep, the inner one whether
    // there was any. A lookup that found none is therefore remembered too, and is not repeated on
    // each hover.
    if (!gateway_) {
        const std::optional<std::string> gateway = default_gateway_ ? default_gateway_() : std::nullopt;
        // Both branches have the type optional<QString>, so the outer optional is filled even when
        // no gateway was found. Assigning a bare nullopt would empty the outer one, and the
        // dereference below relies on it being set.
        gateway_ = gateway ? std::optional<QString>(QString::fromStdString(*gateway)) : std::nullopt;
    }
    if (*gateway_ && fields->address == **gateway_) rows << QString::fromUtf8("נתב (שער ברירת מחדל)");
    // The mark counts only at the very end of the line, so text typed after it makes this row
    // disappear.
    if (line.endsWith(from_utf8(discovery::kNoPingMark)))
        rows << QString::fromUtf8("לא ענה לפינג, נמצא בטבלת השכנים של המחשב");
    return rows << name_rows(names_->names_of(fields->address.toStdString()));
}

// A name from a source other than mDNS or NetBIOS keeps the plain title. The workgroup has its own
// row, present even when no name is known.
QStringList LineTooltip::name_rows(const discovery::HostNames& names) {
    QStringList rows;
    if (const std::optional<discovery::HostNames::Name> name = names.name()) {
        const char* title = "שם: ";
        if (name->source == discovery::NameSource::mdns) title = "שם (mDNS): ";
        if (name->source == discovery::NameSource::netbios) title = "שם (NetBIOS): ";
        rows << QString::fromUtf8(title) + QString::fromStdString(name->text);
    }
    if (names.workgroup) rows << QString::fromUtf8("קבוצת עבודה: ") + QString::fromStdString(*names.workgroup);
    return rows;
}

QString LineTooltip::tooltip_text(const QStringList& rows) {
    // QToolTip guesses markup from the text itself; escaped rows in a right-to-left block
    // show a name such as "<b>x" as it is.
    QStringList escaped;
    // Each row is escaped before the join, so the <br> between rows stays markup while "<b>x"
    // becomes "&lt;b&gt;x".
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

// cursorForPosition gives the nearest line even for empty space below the text, so the pointer's
// height is checked against the caret's rectangle first.
void LineTooltip::show_for(const QPoint& viewport_pos) {
    const QTextCursor cursor = box_->cursorForPosition(viewport_pos);
    const QRect caret = box_->cursorRect(cursor);
    const bool on_line = viewport_pos.y() >= caret.top() && viewport_pos.y() <= caret.bottom();
    const QString line = cursor.block().text();
    const std::optional<ResultLineFields> fields = on_line ? result_line_fields(line) : std::nullopt;
    if (!fields) {
        // With no recorded address, a name that arrives later for the line left behind is ignored
        // by refresh_if_shown.
        shown_address_.clear();
        QToolTip::hideText();
        return;
    }
    names_->ask(fields->address.toStdString());
    // Recorded before the rows are known to exist: if there are none yet, a name arriving later
    // can still bring up the tooltip here.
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

void LineTooltip::hide_if_line_changed() {
    // Repaints are frequent, so the cheap tests come first. A record without a visible tooltip is
    // kept, as its name may still be on the way.
    if (shown_address_.isEmpty() || !QToolTip::isVisible()) return;
    const QPoint pos = box_->viewport()->mapFromGlobal(shown_at_);
    const QTextCursor cursor = box_->cursorForPosition(pos);
    const QRect caret = box_->cursorRect(cursor);
    const bool on_line = pos.y() >= caret.top() && pos.y() <= caret.bottom();
    const std::optional<ResultLineFields> fields = on_line ? result_line_fields(cursor.block().text()) : std::nullopt;
    // The same address at another height also counts as changed: if the line's top moved from 40
    // to 44, shown_rect_ would no longer match it.
    if (fields && fields->address == shown_address_ && caret.top() == shown_rect_.top()) return;
    shown_address_.clear();
    QToolTip::hideText();
}

void LineTooltip::refresh_if_shown(const QString& address) {
    if (address != shown_address_) return;
    // Shown, or not shown for lack of rows while the pointer is still on the line.
    const bool pointer_on_line =
        box_->viewport()->underMouse() && shown_rect_.contains(box_->viewport()->mapFromGlobal(QCursor::pos()));
    if (!QToolTip::isVisible() && !pointer_on_line) return;
    // The line is looked up where the tooltip was asked for, not at the present pointer position,
    // so the new text appears in the same place.
    const QTextCursor cursor = box_->cursorForPosition(box_->viewport()->mapFromGlobal(shown_at_));
    const QString line = cursor.block().text();
    const std::optional<ResultLineFields> fields = result_line_fields(line);
    if (!fields || fields->address != address) return;  // the box has been redrawn since
    const QStringList rows = rows_for(line);
    if (!rows.isEmpty()) QToolTip::showText(shown_at_, tooltip_text(rows), box_->viewport(), shown_rect_);
}
