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
constexpr const char* kSpeedTestPath =
    "/%d7%91%d7%93%d7%99%d7%a7%d7%aa-%d7%9e%d7%94%d7%99%d7%a8%d7%95%d7%aa/";

QLabel* make_label(const QString& text, const QFont& font, const char* colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
    return label;
}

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
std::string speed_test_address() { return std::string("https://") + build_config::speedtest_host + kSpeedTestPath; }

LinkLabel::LinkLabel(const QString& text, std::function<void()> on_press, QWidget* parent)
    : QLabel(text, parent), on_press_(std::move(on_press)) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_press_) on_press_();
    QLabel::mousePressEvent(event);
}

void fill_header(QFrame* header, QVBoxLayout* layout) {
    auto* name = make_label(vendor_name(), theme::font(theme::Face::SegoeUi, 32, true), "#3b82f6", header);
    name->setObjectName("vendor_name");
    layout::stack(layout, name, {});
    auto* line = make_label(tagline(), theme::font(theme::Face::SegoeUi, 14), "#94a3b8", header);
    line->setObjectName("tagline");
    layout::stack(layout, line, {});
}

void fill_footer(QFrame* footer, QVBoxLayout* layout, std::function<void()> open_website) {
    auto* contact = make_label(contact_info(), theme::font(theme::Face::Arial, 13, true), "#94a3b8", footer);
    contact->setObjectName("contact_info");
    layout::stack(layout, contact, {.pad_top = 5, .pad_bottom = 5});

    QFont link_font = theme::font(theme::Face::Arial, 13);
    link_font.setUnderline(true);
    auto* web_link = new LinkLabel(website_host(), std::move(open_website), footer);
    web_link->setObjectName("web_link");
    web_link->setFont(link_font);
    web_link->setStyleSheet("color: #3b82f6; background: transparent;");
    layout::stack(layout, web_link, {.pad_top = 0, .pad_bottom = 5});
}

}  // namespace branding
