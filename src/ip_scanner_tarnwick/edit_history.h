#pragma once
// The result box's undo history, holding only what the user did: the lines that a sweep
// appends are not on it, so that Undo never takes a found line away.
//
// Qt's own history cannot leave out an edit without being dropped whole, so the box's
// document keeps none, and this one takes over Undo and Redo (the keys and the context
// menu's items). The program only appends at the end or rewrites the whole box; a user's
// step, undone after later appends, therefore still finds its text where it was.

#include <QObject>
#include <QString>
#include <vector>

class QMenu;
class QPlainTextEdit;

class EditHistory : public QObject {
    Q_OBJECT
public:
    // Lives as a child of `box`.
    explicit EditHistory(QPlainTextEdit* box);

    // The program's own change of the box, which is not the user's to undo. An append at
    // the end keeps the user's history; a rewrite of the box (`appends_only` false) drops
    // it, as Qt's clear() and setPlainText() would.
    template <typename Change>
    void program_edit(bool appends_only, Change change) {
        program_editing_ = true;
        change();
        program_editing_ = false;
        program_edited(appends_only);
    }

    bool can_undo() const { return undone_ < steps_.size(); }
    bool can_redo() const { return undone_ > 0; }
    void undo();
    void redo();
    // Qt's Undo and Redo items of the box's standard context menu act on this history.
    void take_over_menu(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One step of the user's: at `position`, `removed` gave way to `added`.
    struct Step {
        int position = 0;
        QString removed;
        QString added;
    };

    void contents_changed();
    void program_edited(bool appends_only);
    void apply(int position, const QString& removed, const QString& added);
    std::size_t newest() const { return steps_.size() - undone_; }

    QPlainTextEdit* box_;
    QString text_;               // the document's raw text after the last change
    std::vector<Step> steps_;    // oldest first
    std::size_t undone_ = 0;     // steps at the end of steps_ that are undone (the redo side)
    bool merge_typing_ = false;  // the next keystroke may join the newest step
    bool program_editing_ = false;
    bool applying_ = false;
};
