#pragma once
// Helpers shared by the Windows test programs.

#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace win_test {

inline std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The directory of the running test program, where its helper programs are built.
inline std::string own_directory() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    path.resize(path.find_last_of(L"\\/"));
    return to_utf8(path);
}

inline std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Wine fails about one CreateProcessW in 11,000 (error 1359); tests that are not about
// starting try again rather than fail for it.
inline platform::ProcessResult run_tolerant(const std::vector<std::string>& argv,
                                            const platform::LaunchOptions& options, platform::ChildOutput output) {
    platform::ProcessResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = platform::run_process(argv, options, output);
        if (r.started) break;
        std::printf("note: start of %s failed, trying again\n", argv.empty() ? "" : argv[0].c_str());
    }
    return r;
}

}  // namespace win_test
