#include <QApplication>

#include "ip_scanner_tarnwick/qt_translation.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // DLLs loaded from here on come from the program's folder and the system's, never
    // from the current folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
#endif
    // The program takes no arguments, and Qt gets none either: its own (-reverse,
    // -qwindowtitle, -qwindowgeometry, -style, ...) would mirror, rename or resize the window.
    // Only the program's name reaches it; a platform is chosen through QT_QPA_PLATFORM.
    char fallback_name[] = "corvane";
    char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
    int qt_argc = 1;
    QApplication app(qt_argc, qt_argv);
    theme::apply_dark_blue(app);
    install_qt_hebrew(app);
    TarnwickCorvane window;
    window.show();
    const int status = app.exec();
    return status;  // the window's destructor first lets sweeps under way finish
}
