/*
 * Supplies the window's vendor texts and web addresses, mostly from build_config, and builds the
 * header and footer labels that show them. The two fill functions take fonts from theme and place
 * each label with layout::stack. The footer link only signals a press; opening an address is left
 * to whoever connects to it.
 */
#include "ip_scanner_tarnwick/branding.h"

#include <QFrame>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "build_config.h"
#include "ip_scanner_tarnwick/layout.h"
#include "ip_scanner_tarnwick/theme.h"

namespace branding {

namespace {

// The UTF-8 bytes of "בדיקת-מהירות", percent-encoded with lower-case digits.
constexpr const char* kSpeedTestPath = "/%d7%91%d7%93%d7%99%d7%a7%d7%aa-%d7%9e%d7%94%d7%99%d7%a8%d7%95%d7%aa/";

}  // namespace

QString vendor_name() { return "TARNWICK TECHNOLOGY"; }
QString tagline() { return QString::fromUtf8(build_config::tagline); }
QString website_host() { return QString::fromUtf8(build_config::website_host); }

QString contact_info() {
    return QString::fromUtf8("\U0001F4DE מוקד: ") + QString::fromUtf8(build_config::service_desk) +
           QString::fromUtf8(" |  \U0001F4F1 וואטסאפ: ") + QString::fromUtf8(build_config::whatsapp) +
           QString::fromUtf8("  |  \U0001F4E7 ") + QString::fromUtf8(build_config::email);
}

std::string website_address() { return std::string("https://") + build_config::website_host; }
// The path constant brings its own leading slash, so the host must come without a trailing one.
std::string speed_test_address() { return std::string("https://") + build_config::speedtest_host + kSpeedTestPath; }

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Without this QLabel would guess from the text whether it is markup.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    // The signal goes out before QLabel's own handling; presses of other buttons get only the
    // latter.
    if (event->button() == Qt::LeftButton) emit pressed();
    QLabel::mousePressEvent(event);
}

void fill_header(QFrame* header, QVBoxLayout* layout) {
    layout::stack(layout,
                  theme::plain_label(vendor_name(), "vendor_name", theme::font(theme::Face::SegoeUi, 32, true), header),
                  {});
    layout::stack(layout, theme::plain_label(tagline(), "tagline", theme::font(theme::Face::SegoeUi, 14), header), {});
}

LinkLabel* fill_footer(QFrame* footer, QVBoxLayout* layout) {
    layout::stack(layout,
                  theme::plain_label(contact_info(), "contact_info", theme::font(theme::Face::Arial, 13, true), footer),
                  {.pad_top = 5, .pad_bottom = 5});

    QFont link_font = theme::font(theme::Face::Arial, 13);
    // Set before setFont, because the label keeps its own copy of the font.
    link_font.setUnderline(true);
    auto* web_link = new LinkLabel(website_host(), footer);
    web_link->setObjectName("web_link");
    web_link->setFont(link_font);
    // Spacings add up: 5 below the contact line plus 0 here leaves 5 pixels between the two.
    layout::stack(layout, web_link, {.pad_top = 0, .pad_bottom = 5});
    return web_link;
}

}  // namespace branding
