#pragma once
// What the result box offers on a line: its context menu, and double-clicks that select a
// whole address or MAC text.

#include <QObject>
#include <QPoint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/corvane_services.h"
#include "ip_scanner_tarnwick/result_line_fields.h"
#include "ip_scanner_tarnwick/results_export.h"

class EditHistory;
class QMenu;
class QPlainTextEdit;
class QWidget;

class LineActions : public QObject {
    Q_OBJECT
public:
    // What the export reads besides the list: the name known now for an address, and the
    // prefix of the sweep whose lines the list holds (for the proposed file name).
    struct ExportSources {
        KnownName known_name;
        std::function<QString()> swept_prefix;
    };
    // How saving asks for a file and tells of a failure: Qt's file dialog and a message box,
    // each modal. Tests hand in their own so that nothing waits for a user.
    struct SaveDialogs {
        // The file chosen, starting from `proposed` (a full path); empty: cancelled.
        std::function<QString(QWidget* parent, const QString& proposed)> choose_file;
        std::function<void(QWidget* parent, const QString& message)> show_failure;
    };
    static SaveDialogs standard_save_dialogs();

    // Watches `box`'s viewport; lives as a child of the box. `all_results` is the window's
    // list, read when "copy all results" or "save results" runs.
    // `history` (may be null) takes over the Undo and Redo items of the menus.
    LineActions(QPlainTextEdit* box, const std::vector<std::string>& all_results, const CorvaneServices& services,
                ExportSources sources, EditHistory* history = nullptr);

    // The menu for a right-click at `viewport_pos`, laid out right to left: on a result line
    // the line's actions, then "copy all results", "save results as a file", a separator and
    // Qt's edit items; elsewhere only the last three. The caller owns it.
    QMenu* menu_at(const QPoint& viewport_pos);

    // The list as a table, with the names known now.
    std::vector<QStringList> table() const;
    // Asks for a file (proposing corvane-<prefix>-<date>.csv in the Documents folder) and
    // writes the table there as CSV; a write that fails says so.
    void save_as_csv();
    void set_save_dialogs(SaveDialogs dialogs) { save_dialogs_ = std::move(dialogs); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LineUnderPointer {
        QString text;
        int block_position = 0;  // of the line in the document
        int column = 0;          // of the pointer in the line
    };
    std::optional<LineUnderPointer> line_at(const QPoint& viewport_pos) const;
    bool select_field_at(const QPoint& viewport_pos);
    void copy(const QString& text);
    void open_in_browser(const std::string& address);

    QPlainTextEdit* box_;
    QWidget* viewport_;
    const std::vector<std::string>& all_results_;
    ExportSources sources_;
    EditHistory* history_;
    SaveDialogs save_dialogs_ = standard_save_dialogs();
    platform::Browser* browser_;
    std::function<void(const std::string&)> remote_desktop_;
    bool passing_double_click_ = false;
};
