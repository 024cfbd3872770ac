#include <QApplication>

#include "ip_scanner_tarnwick/qt_translation.h"
#include "ip_scanner_tarnwick/tarnwick_corvane.h"
#include "ip_scanner_tarnwick/theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    theme::apply_dark_blue(app);
    install_qt_hebrew(app);
    TarnwickCorvane window;
    window.show();
    const int status = app.exec();
    return status;  // the window's destructor first lets sweeps under way finish
}
