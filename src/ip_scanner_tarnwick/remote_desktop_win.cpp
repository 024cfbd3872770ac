/*
 * Builds the full path of the remote desktop client from the system folder and starts it detached;
 * an empty path means nothing is started.
 */
#include "ip_scanner_tarnwick/remote_desktop.h"

#include <QDir>
#include <QProcess>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

QString remote_desktop_program() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // Zero means the call failed; a length of MAX_PATH or more means the buffer was too small.
    if (length == 0 || length >= MAX_PATH) return {};
    return QDir::toNativeSeparators(QString::fromWCharArray(folder, static_cast<qsizetype>(length)) +
                                    QStringLiteral("\\mstsc.exe"));
}

bool start_remote_desktop(const std::string& ipv4) {
    const QString program = remote_desktop_program();
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, {QStringLiteral("/v:") + QString::fromStdString(ipv4)});
}
