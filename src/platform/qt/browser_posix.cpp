#include "platform/qt/browser.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace platform {

namespace {

// xdg-open hands the string to the desktop's default browser unchanged (QUrl would
// rewrite the path's escapes). startDetached does not wait for the browser and leaves
// no zombie behind.
class XdgOpenBrowser final : public Browser {
public:
    bool open(const std::string& address) override {
        return QProcess::startDetached("xdg-open", {QString::fromStdString(address)});
    }
};

}  // namespace

Browser& system_browser() {
    static XdgOpenBrowser browser;
    return browser;
}

}  // namespace platform
