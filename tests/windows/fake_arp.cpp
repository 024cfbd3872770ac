// Stands in for the system's arp in the host-probe test. It prints the bytes given (as
// hex) in CORVANE_FAKE_ARP_OUTPUT and exits with CORVANE_FAKE_ARP_EXIT, but only when
// called exactly as "arp -a <CORVANE_FAKE_ARP_ADDRESS>"; otherwise it prints nothing and
// exits 2.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? value : L"";
}

int digit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || std::wstring(argv[1]) != L"-a" || std::wstring(argv[2]) != env(L"CORVANE_FAKE_ARP_ADDRESS")) {
        return 2;
    }
    const std::wstring hex = env(L"CORVANE_FAKE_ARP_OUTPUT");
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    }
    DWORD wrote = 0;
    if (!bytes.empty()) {
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    }
    return static_cast<int>(std::wcstol(env(L"CORVANE_FAKE_ARP_EXIT").c_str(), nullptr, 10));
}
