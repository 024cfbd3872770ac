#pragma once
// What GUI tests read off the window. For tests that link corvane_app.

#include <QColor>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "discovery/result_list.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"

// The result box's text when it shows `lines`: the header, then one line each.
inline QString box_for(const std::vector<std::string>& lines) {
    QString text = QString::fromStdString(discovery::result_header());
    for (const std::string& line : lines) text += QString::fromStdString(line) + '\n';
    return text;
}

// The scan button stays disabled while a sweep runs.
inline bool sweep_running(TarnwickCorvane& window) { return !window.scan_btn->isEnabled(); }

// The colour a widget's text is drawn in, once its style sheet has been applied.
inline QColor text_colour(QWidget* widget) {
    widget->ensurePolished();
    return widget->palette().color(QPalette::WindowText);
}
