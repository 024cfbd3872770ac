#include "ip_scanner_tarnwick/edit_history.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

constexpr std::size_t kMostSteps = 1000;

}  // namespace

EditHistory::EditHistory(QPlainTextEdit* box) : QObject(box), box_(box) {
    box_->document()->setUndoRedoEnabled(false);
    text_ = box_->document()->toRawText();
    connect(box_->document(), &QTextDocument::contentsChanged, this, &EditHistory::contents_changed);
    box_->installEventFilter(this);
}

void EditHistory::program_edited(bool appends_only) {
    text_ = box_->document()->toRawText();
    if (appends_only) return;
    steps_.clear();
    undone_ = 0;
    merge_typing_ = false;
}

void EditHistory::contents_changed() {
    if (program_editing_ || applying_) return;  // the caller takes the new text
    const QString text = box_->document()->toRawText();
    // The change is what lies between the common start and the common end.
    qsizetype start = 0;
    const qsizetype shorter = std::min(text.size(), text_.size());
    while (start < shorter && text[start] == text_[start]) ++start;
    qsizetype end = 0;
    while (end < shorter - start && text[text.size() - 1 - end] == text_[text_.size() - 1 - end]) ++end;
    Step step{static_cast<int>(start), text_.mid(start, text_.size() - start - end),
              text.mid(start, text.size() - start - end)};
    text_ = text;
    if (step.removed.isEmpty() && step.added.isEmpty()) return;  // a format, not the text

    steps_.resize(newest());  // a new step ends what could be redone
    undone_ = 0;
    // A run of typed characters, or of characters deleted one after another, is one step.
    Step* last = steps_.empty() ? nullptr : &steps_.back();
    const bool typed = step.removed.isEmpty() && step.added.size() == 1;
    const bool deleted = step.added.isEmpty() && step.removed.size() == 1;
    if (merge_typing_ && last && typed && last->removed.isEmpty() &&
        step.position == last->position + last->added.size()) {
        last->added += step.added;
    } else if (merge_typing_ && last && deleted && last->added.isEmpty() &&
               step.position + 1 == last->position) {  // backspace
        last->removed.prepend(step.removed);
        last->position = step.position;
    } else if (merge_typing_ && last && deleted && last->added.isEmpty() && step.position == last->position) {
        last->removed += step.removed;  // delete
    } else {
        steps_.push_back(std::move(step));
        if (steps_.size() > kMostSteps) steps_.erase(steps_.begin());
    }
    merge_typing_ = typed || deleted;
}

void EditHistory::apply(int position, const QString& removed, const QString& added) {
    applying_ = true;
    QTextCursor cursor(box_->document());
    cursor.setPosition(position);
    cursor.setPosition(position + static_cast<int>(removed.size()), QTextCursor::KeepAnchor);
    cursor.insertText(added);
    applying_ = false;
    text_ = box_->document()->toRawText();
    merge_typing_ = false;
    box_->setTextCursor(cursor);
}

void EditHistory::undo() {
    if (!can_undo()) return;
    const Step& step = steps_[newest() - 1];
    ++undone_;
    apply(step.position, step.added, step.removed);
}

void EditHistory::redo() {
    if (!can_redo()) return;
    const Step& step = steps_[newest()];
    --undone_;
    apply(step.position, step.removed, step.added);
}

void EditHistory::take_over_menu(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        const bool is_undo = action->objectName() == QLatin1String("edit-undo");
        if (!is_undo && action->objectName() != QLatin1String("edit-redo")) continue;
        // Qt's own connection stays: the document keeps no history, so it does nothing.
        action->setEnabled(is_undo ? can_undo() : can_redo());
        connect(action, &QAction::triggered, this, is_undo ? &EditHistory::undo : &EditHistory::redo);
    }
}

bool EditHistory::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool is_undo = key->matches(QKeySequence::Undo);
    if (!is_undo && !key->matches(QKeySequence::Redo)) {
        // Anything but a character key (a cursor move, a click elsewhere) ends a typing run.
        if (event->type() == QEvent::KeyPress && key->text().isEmpty()) merge_typing_ = false;
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();  // the box's own key, before any shortcut of the window
        return true;
    }
    if (box_->isReadOnly()) return true;
    is_undo ? undo() : redo();
    return true;
}
