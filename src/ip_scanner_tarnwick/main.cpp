#include <QApplication>

#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"

int main(int argc, char** argv) {
    // The program takes no arguments, and Qt gets none either: its own (-reverse,
    // -qwindowtitle, -qwindowgeometry, -style, ...) would mirror, rename or resize the window.
    // Only the program's name reaches it; a platform is chosen through QT_QPA_PLATFORM.
    char fallback_name[] = "corvane";
    char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
    int qt_argc = 1;
    QApplication app(qt_argc, qt_argv);
    theme::apply_dark_blue(app);
    TarnwickCorvane window;
    window.show();
    const int status = app.exec();
    return status;  // the window's destructor first lets sweeps under way finish
}
