#pragma once
// The fixed dark appearance with a blue accent, set before any window exists.

#include <QFont>
#include <QStringList>

class QApplication;

namespace theme {

void apply_dark_blue(QApplication& app);

// The named faces first, then (on Linux) look-alikes that Debian and Ubuntu ship, then an
// emoji face so that the labels' emoji render in colour.
enum class Face { SegoeUi, Arial, Consolas };
QFont font(Face face, int pixel_size, bool bold = false);

}  // namespace theme
