#include "platform/browser.h"

#include <QString>
#include <windows.h>
#include <shellapi.h>

namespace platform {

namespace {

// ShellExecuteW hands the string to the default browser as is and returns at once.
class ShellBrowser final : public Browser {
public:
    bool open(const std::string& address) override {
        const std::wstring wide = QString::fromStdString(address).toStdWString();
        const auto result =
            reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return result > 32;
    }
};

}  // namespace

Browser& system_browser() {
    static ShellBrowser browser;
    return browser;
}

}  // namespace platform
