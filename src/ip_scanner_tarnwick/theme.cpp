#include "ip_scanner_tarnwick/theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>

namespace theme {

namespace {

QStringList families(Face face) {
    QStringList list;
#ifdef _WIN32
    // Only faces that every Windows PC has: a face the PC lacks costs a lookup. Segoe UI
    // Emoji draws the device texts' emoji, before Qt's own fallback goes through the PC's
    // other faces (Qt's GDI engine took a face without outline metrics, such as a bitmap
    // colour font, for a crash: scripts/qt-windows-patches). Courier New gives Consolas,
    // which has no Hebrew, a monospaced fallback that has.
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
    list << "Noto Sans Hebrew"
         << "Noto Color Emoji"
         << "Segoe UI Emoji";
#endif
    return list;
}

// The colours, each named once: the window's own, then the dark appearance's where the
// window sets none.
constexpr auto kAccent = "#3b82f6";     // vendor name, link, borders, selection
constexpr auto kBoxTitle = "#60a5fa";   // titles of the identity boxes
constexpr auto kScanFill = "#2563eb";   // the scan button
constexpr auto kScanHover = "#1d4ed8";  // ... under the pointer
constexpr auto kRowFill = "#1e293b";    // information row, speed-test button
constexpr auto kRowBorder = "#334155";  // information row's border, speed-test button under the pointer
constexpr auto kBoxFill = "#0f172a";    // identity boxes, footer
constexpr auto kQuietText = "#94a3b8";  // tagline, contact line
constexpr auto kWhite = "#ffffff";      // identity lines, button texts
constexpr auto kAlert = "#ef4444";      // the no-connection text
constexpr auto kWindow = "#1a1d23";
constexpr auto kText = "#dce4ee";
constexpr auto kEntry = "#2b2f36";
constexpr auto kEntryBorder = "#475569";
constexpr auto kPlaceholder = "#8b95a5";
constexpr auto kResultFill = "#111418";
constexpr auto kButton = "#1f6aa5";
constexpr auto kDisabledFill = "#1e3a5f";
constexpr auto kDisabledText = "#7c8798";

// `selector { declarations }`, the declarations' %1, %2, ... filled with colours.
template <typename... Colours>
QString rule(const char* selector, const char* declarations, Colours... colours) {
    QString body = QString::fromLatin1(declarations);
    if constexpr (sizeof...(colours) > 0) body = body.arg(colours...);
    return QString::fromLatin1(selector) + " { " + body + " }\n";
}

constexpr auto kLabel = "color: %1; background: transparent;";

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
    palette.setColor(QPalette::Button, kButton);
    palette.setColor(QPalette::ButtonText, kText);
    palette.setColor(QPalette::Highlight, kAccent);
    palette.setColor(QPalette::HighlightedText, kWhite);
    palette.setColor(QPalette::ToolTipBase, kEntry);
    palette.setColor(QPalette::ToolTipText, kText);
    palette.setColor(QPalette::Link, kAccent);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, kDisabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledText);
    app.setPalette(palette);

    app.setStyleSheet(
        rule("QLineEdit",
             "background: %1; color: %2; border: 2px solid %3; border-radius: 6px; padding: 0 6px; min-height: 24px; "
             "selection-background-color: %4;",
             kEntry, kText, kEntryBorder, kAccent) +
        rule("QLineEdit:focus", "border-color: %1;", kAccent) +
        rule("QPushButton", "color: %1; border: none; border-radius: 6px; min-height: 28px; padding: 0 8px;", kWhite) +
        rule("QPlainTextEdit", "background: %1; color: %2; border-radius: 6px; selection-background-color: %3;",
             kResultFill, kText, kAccent) +
        rule("QScrollBar:vertical", "background: %1; width: 12px; margin: 2px;", kResultFill) +
        rule("QScrollBar::handle:vertical", "background: %1; border-radius: 4px; min-height: 24px;", kEntryBorder) +
        rule("QScrollBar::add-line, QScrollBar::sub-line", "height: 0;"));
}

QString window_style_sheet() {
    return rule("#header, #tool_frame", "background: transparent;") +
           rule("#info_frame", "background: %1; border: 1px solid %2;", kRowFill, kRowBorder) +
           rule("#local_box, #wan_box", "background: %1; border-radius: 10px;", kBoxFill) +
           rule("#local_title, #wan_title", kLabel, kBoxTitle) + rule("#local_details, #wan_details", kLabel, kWhite) +
           rule("#scan_btn", "background: %1;", kScanFill) + rule("#scan_btn:hover", "background: %1;", kScanHover) +
           rule("#scan_btn:disabled", "background: %1; color: %2;", kDisabledFill, kDisabledText) +
           rule("#speed_test_btn", "background: %1; border: 1px solid %2;", kRowFill, kAccent) +
           rule("#speed_test_btn:hover", "background: %1;", kRowBorder) +
           rule("#result_box", "border: 1px solid %1;", kAccent) + rule("#footer_frame", "background: %1;", kBoxFill) +
           rule("#vendor_name, #web_link", kLabel, kAccent) + rule("#tagline, #contact_info", kLabel, kQuietText);
}

void warm_up_fonts(const std::vector<std::pair<QFont, QString>>& texts) {
    // The window's backing store is a 32-bit image too, so the glyphs are cached in the
    // form that its paints use.
    QImage canvas(1000, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (const auto& [font, text] : texts) {
        painter.setFont(font);
        painter.drawText(canvas.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void show_in_alert_colour(QLabel* label) { label->setStyleSheet(QString(kLabel).arg(kAlert)); }

QLabel* plain_label(const QString& text, const QString& name, const QFont& face, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(face);
    return label;
}

}  // namespace theme
