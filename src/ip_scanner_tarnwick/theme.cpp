#include "ip_scanner_tarnwick/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace theme {

namespace {

QStringList families(Face face) {
    QStringList list;
#ifdef _WIN32
    // Only faces that every Windows PC has: a face the PC lacks costs a lookup at best, and
    // Qt's GDI font engine does not survive every such face (it crashes on a colour
    // font whose outline metrics Windows cannot give). Courier New gives Consolas, which
    // has no Hebrew, a monospaced fallback that has.
    switch (face) {
    case Face::SegoeUi: list = {"Segoe UI"}; break;
    case Face::Arial: list = {"Arial"}; break;
    case Face::Consolas: list = {"Consolas", "Courier New"}; break;
    }
    list << "Segoe UI Emoji";
#else
    switch (face) {
    case Face::SegoeUi: list = {"Segoe UI", "Noto Sans", "DejaVu Sans"}; break;
    case Face::Arial: list = {"Arial", "Liberation Sans", "Noto Sans", "DejaVu Sans"}; break;
    case Face::Consolas: list = {"Consolas", "Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono"}; break;
    }
    list << "Noto Sans Hebrew" << "Noto Color Emoji" << "Segoe UI Emoji";
#endif
    return list;
}

// Colours of the theme where the window's own table sets none.
constexpr auto kWindow = "#1a1d23";
constexpr auto kText = "#dce4ee";
constexpr auto kEntry = "#2b2f36";
constexpr auto kEntryBorder = "#475569";
constexpr auto kPlaceholder = "#8b95a5";
constexpr auto kAccent = "#3b82f6";
constexpr auto kResultFill = "#111418";

}  // namespace

QFont font(Face face, int pixel_size, bool bold) {
    QFont f;
    f.setFamilies(families(face));
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    if (face == Face::Consolas) f.setStyleHint(QFont::Monospace);
    return f;
}

void apply_dark_blue(QApplication& app) {
    // Fusion draws the same everywhere and follows the palette, not the desktop's theme.
    app.setStyle(QStyleFactory::create("Fusion"));

    QPalette palette;
    palette.setColor(QPalette::Window, kWindow);
    palette.setColor(QPalette::WindowText, kText);
    palette.setColor(QPalette::Base, kEntry);
    palette.setColor(QPalette::AlternateBase, kWindow);
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::PlaceholderText, kPlaceholder);
    palette.setColor(QPalette::Button, "#1f6aa5");
    palette.setColor(QPalette::ButtonText, kText);
    palette.setColor(QPalette::Highlight, kAccent);
    palette.setColor(QPalette::HighlightedText, "#ffffff");
    palette.setColor(QPalette::ToolTipBase, kEntry);
    palette.setColor(QPalette::ToolTipText, kText);
    palette.setColor(QPalette::Link, kAccent);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, "#7c8798");
    palette.setColor(QPalette::Disabled, QPalette::Text, "#7c8798");
    palette.setColor(QPalette::Disabled, QPalette::WindowText, "#7c8798");
    app.setPalette(palette);

    app.setStyleSheet(QString(R"(
        QLineEdit {
            background: %1; color: %2; border: 2px solid %3; border-radius: 6px;
            padding: 0 6px; min-height: 24px; selection-background-color: %4;
        }
        QLineEdit:focus { border-color: %4; }
        QPushButton {
            color: #ffffff; border: none; border-radius: 6px; min-height: 28px; padding: 0 8px;
        }
        QPlainTextEdit { background: %5; color: %2; border-radius: 6px; selection-background-color: %4; }
        QScrollBar:vertical { background: %5; width: 12px; margin: 2px; }
        QScrollBar::handle:vertical { background: %3; border-radius: 4px; min-height: 24px; }
        QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
    )")
                         .arg(kEntry, kText, kEntryBorder, kAccent, kResultFill));
}

}  // namespace theme
