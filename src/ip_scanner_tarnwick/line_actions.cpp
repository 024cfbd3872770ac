#include "ip_scanner_tarnwick/line_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBlock>

#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/edit_history.h"
#include "platform/qt/browser.h"

namespace {

const QString kSaveTitle = QString::fromUtf8("שמירת התוצאות");

QString choose_csv_file(QWidget* parent, const QString& proposed) {
    QFileDialog dialog(parent, kSaveTitle, QFileInfo(proposed).path(), QStringLiteral("CSV (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QFileInfo(proposed).fileName());
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

void show_save_failure(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Warning, kSaveTitle, message, QMessageBox::Ok, parent);
    box.setLayoutDirection(Qt::RightToLeft);
    box.exec();
}

// The Documents folder, or the home folder where there is none.
QString documents_folder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

// Written whole or not at all: a failed write leaves an existing file as it was.
bool write_file(const QString& path, const QByteArray& content, QString& error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit()) return true;
    error = file.errorString();
    return false;
}

// Works on its own copy, so the caller's text stays as it was: "ab  " has end going from 4 to 2
// and comes back as "ab".
QString without_trailing_spaces(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    text.truncate(end);
    return text;
}

}  // namespace

LineActions::SaveDialogs LineActions::standard_save_dialogs() { return {choose_csv_file, show_save_failure}; }

LineActions::LineActions(QPlainTextEdit* box, const std::vector<std::string>& all_results,
                         const CorvaneServices& services, ExportSources sources, EditHistory* history)
    : QObject(box),
      box_(box),
      viewport_(box->viewport()),
      all_results_(all_results),
      sources_(std::move(sources)),
      history_(history),
      browser_(services.browser),
      remote_desktop_(services.remote_desktop) {
    viewport_->installEventFilter(this);
    box_->installEventFilter(this);
}

std::optional<LineActions::LineUnderPointer> LineActions::line_at(const QPoint& viewport_pos) const {
    const QTextCursor cursor = box_->cursorForPosition(viewport_pos);
    // The nearest position may lie on a line above or below the pointer (empty space).
    const QRect caret = box_->cursorRect(cursor);
    // Both edges count as inside: a caret rectangle with top 20 and height 16 has bottom 35, so y
    // = 35 is on the line and y = 36 is not.
    if (viewport_pos.y() < caret.top() || viewport_pos.y() > caret.bottom()) return std::nullopt;
    const QTextBlock block = cursor.block();
    return LineUnderPointer{block.text(), block.position(), cursor.positionInBlock()};
}

QMenu* LineActions::menu_at(const QPoint& viewport_pos) {
    QMenu* menu = box_->createStandardContextMenu();
    // Hebrew items read from the right, though the window is laid out left to right.
    menu->setLayoutDirection(Qt::RightToLeft);
    if (history_) history_->take_over_menu(menu);
    QAction* first_standard = menu->actions().value(0);
    const auto add = [&](const QString& text, auto action) {
        auto* item = new QAction(text, menu);
        connect(item, &QAction::triggered, this, action);
        menu->insertAction(first_standard, item);
        return item;
    };

    const std::optional<LineUnderPointer> line = line_at(viewport_pos);
    const std::optional<ResultLineFields> fields = line ? result_line_fields(line->text) : std::nullopt;
    if (fields) {
        const std::string address = fields->address.toStdString();
        add(QString::fromUtf8("העתק כתובת IP"), [this, text = fields->address] { copy(text); });
        add(QString::fromUtf8("העתק כתובת MAC"), [this, text = fields->mac] { copy(text); })
            ->setEnabled(fields->mac != QLatin1String(discovery::kUnknownMac.data(),
                                                      static_cast<qsizetype>(discovery::kUnknownMac.size())));
        add(QString::fromUtf8("העתק שורה"), [this, text = without_trailing_spaces(line->text)] { copy(text); });
        add(QString::fromUtf8("פתח בדפדפן (http)"), [this, address] { open_in_browser("http://" + address + "/"); });
        add(QString::fromUtf8("פתח בדפדפן (https)"), [this, address] { open_in_browser("https://" + address + "/"); });
#ifdef _WIN32
        add(QString::fromUtf8("שולחן עבודה מרוחק"), [this, address] {
            if (remote_desktop_) remote_desktop_(address);
        });
#endif
    }
    add(QString::fromUtf8("העתק את כל התוצאות"), [this] { copy(table_as_tab_separated(table())); });
    add(QString::fromUtf8("שמור תוצאות כקובץ…"), [this] { save_as_csv(); });
    menu->insertSeparator(first_standard);
    return menu;
}

std::vector<QStringList> LineActions::table() const { return results_table(all_results_, sources_.known_name); }

void LineActions::save_as_csv() {
    // The table as it is now, before the dialog: lines and names that come while it is
    // open are not what the user chose to save.
    const QByteArray csv = table_as_csv(table());
    const QString prefix = sources_.swept_prefix ? sources_.swept_prefix() : QString();
    const QString proposed = QDir(documents_folder()).filePath(proposed_csv_name(prefix, QDate::currentDate()));
    QWidget* parent = box_->window();
    const QPointer<LineActions> alive(this);  // the dialog runs an event loop of its own
    const QString path = save_dialogs_.choose_file ? save_dialogs_.choose_file(parent, proposed) : QString();
    if (path.isEmpty() || !alive) return;
    QString error;
    if (write_file(path, csv, error)) return;
    if (save_dialogs_.show_failure)
        save_dialogs_.show_failure(
            parent, QString::fromUtf8("לא ניתן לשמור את הקובץ %1: %2").arg(QDir::toNativeSeparators(path), error));
}

void LineActions::copy(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void LineActions::open_in_browser(const std::string& address) {
    if (browser_) browser_->open(address);
}

bool LineActions::select_field_at(const QPoint& viewport_pos) {
    const std::optional<LineUnderPointer> line = line_at(viewport_pos);
    if (!line) return false;
    const std::optional<ResultLineFields> fields = result_line_fields(line->text);
    if (!fields) return false;
    qsizetype start = -1;
    qsizetype length = 0;
    // The end column is included because a pointer on the right half of the last character gives
    // the position after it. For an address of 8 characters, columns 0 to 8 select it.
    if (line->column <= fields->address.size()) {
        start = 0;
        length = fields->address.size();
    } else if (line->column >= fields->mac_start && line->column <= fields->mac_start + fields->mac.size()) {
        start = fields->mac_start;
        length = fields->mac.size();
    }
    // The pointer is on neither field, so the selection is left alone.
    if (start < 0) return false;
    QTextCursor selection(box_->document());
    // Columns count from the line's start but the cursor wants document positions: a line at 100
    // with a field at column 20 starts at 120. The first call sets the anchor, the second extends
    // from it.
    selection.setPosition(line->block_position + static_cast<int>(start));
    selection.setPosition(line->block_position + static_cast<int>(start + length), QTextCursor::KeepAnchor);
    box_->setTextCursor(selection);
    return true;
}

bool LineActions::eventFilter(QObject* watched, QEvent* event) {
    // Only the two kinds are looked at: the viewport also reports while the box is being
    // destroyed, when the box may no longer be asked anything.
    if (event->type() == QEvent::ContextMenu && watched == box_) {
        // The menu key reaches the box, not its viewport: the same menu, for the caret's line.
        const QPoint caret = box_->cursorRect().center();
        QMenu* menu = menu_at(caret);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport_->mapToGlobal(caret));
        return true;
    }
    if (watched != viewport_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        auto* request = static_cast<QContextMenuEvent*>(event);
        QMenu* menu = menu_at(request->pos());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(request->globalPos());
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && !passing_double_click_) {
        auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() != Qt::LeftButton) return false;
        // The box handles the double-click first (so that a third click still selects the
        // line), then the selection is widened from its word to the whole field.
        passing_double_click_ = true;
        QCoreApplication::sendEvent(watched, event);
        passing_double_click_ = false;
        select_field_at(click->position().toPoint());
        return true;
    }
    return QObject::eventFilter(watched, event);
}
