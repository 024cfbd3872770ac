#pragma once
// The fixed dark appearance with a blue accent: its colours, fonts and style sheets.

#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QApplication;
class QLabel;

namespace theme {

// Toolkit-wide, before any window exists: what the window's own rules leave unset.
void apply_dark_blue(QApplication& app);

// The window's regions, boxes, buttons and labels, each by its object name.
QString window_style_sheet();

// The WAN label's colour once it shows the no-connection text.
void show_in_alert_colour(QLabel* label);

// The named faces first, then (on Linux) look-alikes that Debian and Ubuntu ship, then an
// emoji face so that the labels' emoji render in colour.
enum class Face { SegoeUi, Arial, Consolas };
QFont font(Face face, int pixel_size, bool bold = false);

// A label named `name` that shows its text as it is, in `face`: a reply from outside must
// never become markup.
QLabel* plain_label(const QString& text, const QString& name, const QFont& face, QWidget* parent);

// Draws each text in its font once, off screen, on the calling thread: that loads the
// fonts it falls back to (the emoji face above all), lays out and renders its glyphs, and
// keeps them in the thread's font caches, so that the first paint that shows the same
// texts finds them there. Qt keeps those caches per thread: call it on the UI thread.
void warm_up_fonts(const std::vector<std::pair<QFont, QString>>& texts);

}  // namespace theme
