#include "platform/qt/browser.h"

#include <QString>
#include <windows.h>
#include <shellapi.h>

namespace platform {

namespace {

// The shell hands the string to the default browser as is and returns at once. Without
// SEE_MASK_FLAG_NO_UI a failure (no browser, a handler that is gone) puts up the shell's
// own error dialog.
class ShellBrowser final : public Browser {
public:
    bool open(const std::string& address) override {
        const std::wstring wide = QString::fromStdString(address).toStdWString();
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = wide.c_str();
        info.nShow = SW_SHOWNORMAL;
        return ShellExecuteExW(&info) != FALSE;
    }
};

}  // namespace

Browser& system_browser() {
    static ShellBrowser browser;
    return browser;
}

}  // namespace platform
