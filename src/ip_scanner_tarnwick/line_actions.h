#pragma once
// What the result box offers on a line: its context menu, and double-clicks that select a
// whole address or MAC text.

#include <QObject>
#include <QPoint>
#include <optional>
#include <string>
#include <vector>

#include "ip_scanner_tarnwick/corvane_services.h"
#include "ip_scanner_tarnwick/result_line_fields.h"

class QMenu;
class QPlainTextEdit;

class LineActions : public QObject {
    Q_OBJECT
public:
    // Watches `box`'s viewport; lives as a child of the box. `all_results` is the window's
    // list, read when "copy all results" runs.
    LineActions(QPlainTextEdit* box, const std::vector<std::string>& all_results, const CorvaneServices& services);

    // The menu for a right-click at `viewport_pos`: on a result line the line's actions, then
    // "copy all results", a separator and Qt's edit items; elsewhere only the last two.
    // The caller owns it.
    QMenu* menu_at(const QPoint& viewport_pos);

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
    platform::Browser* browser_;
    std::function<void(const std::string&)> remote_desktop_;
    bool passing_double_click_ = false;
};
