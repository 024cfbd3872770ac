// Stands in for the default browser in the Windows branding test, which registers it as
// the https handler: browser_stand_in.exe FOLDER ADDRESS... writes its process id to
// FOLDER\pid, the number of addresses and each address (UTF-8, one a line) to FOLDER\args,
// then waits until FOLDER\release exists (at most 30 s).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

// Written whole under a temporary name, then renamed, so the test never reads half a file.
bool publish(const std::wstring& path, const std::string& text) {
    const std::wstring temporary = path + L".tmp";
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
    CloseHandle(file);
    return ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring folder = argv[1];
    if (!publish(folder + L"\\pid", std::to_string(GetCurrentProcessId()) + "\n")) return 1;
    std::string args = std::to_string(argc - 2) + "\n";
    for (int i = 2; i < argc; ++i) args += utf8(argv[i]) + "\n";
    if (!publish(folder + L"\\args", args)) return 1;
    const std::wstring release = folder + L"\\release";
    for (int waited = 0; waited < 1500 && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited)
        Sleep(20);
    return 0;
}
