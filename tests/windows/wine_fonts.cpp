// Built into the GUI test programs of the Windows build. Under Wine, Windows' own faces
// (Segoe UI, Arial, Consolas, Courier New) are missing, and Qt's offscreen platform reads
// its fonts from one folder without aliases, so a face the theme names would fall back to
// whatever comes first, proportional or not. The folder holds Debian's look-alikes
// (tests/windows/wine_environment.cmake); Qt is told to take them for the Windows names.
#include <QCoreApplication>
#include <QFont>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void substitute_debian_faces() {
    if (!under_wine()) return;
    QFont::insertSubstitutions("Segoe UI", {"Noto Sans", "DejaVu Sans", "Noto Sans Hebrew"});
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "Noto Sans Hebrew"});
    QFont::insertSubstitutions("Consolas", {"Liberation Mono", "DejaVu Sans Mono"});
    QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(substitute_debian_faces)
