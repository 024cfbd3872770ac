#pragma once
// The vendor's name, tagline and contact line, and the two web addresses.

#include <QLabel>
#include <QString>
#include <string>

class QFrame;
class QVBoxLayout;

namespace branding {

QString vendor_name();
QString tagline();
QString contact_info();
QString website_host();

// Handed to the browser exactly as built: the path's lower-case escapes stay as they are.
std::string website_address();
std::string speed_test_address();

// A label that acts on a press (not a release) of the left mouse button.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Create and place the labels inside the header and the footer; the footer's link is
// returned so that the window can act on its presses.
void fill_header(QFrame* header, QVBoxLayout* layout);
LinkLabel* fill_footer(QFrame* footer, QVBoxLayout* layout);

}  // namespace branding
