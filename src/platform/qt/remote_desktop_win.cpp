#include "platform/qt/remote_desktop.h"

#include <QDir>
#include <QProcess>

#include "platform/process.h"

namespace platform {

QString remote_desktop_program() {
    return QDir::toNativeSeparators(QString::fromStdString(system_program_path("mstsc.exe")));
}

bool start_remote_desktop(const std::string& ipv4) {
    const QString program = remote_desktop_program();
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, {QStringLiteral("/v:") + QString::fromStdString(ipv4)});
}

}  // namespace platform
