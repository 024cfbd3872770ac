#include "ip_scanner_tarnwick/qt_translation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool install_qt_hebrew(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    const QString folders[] = {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        if (translator->load(QStringLiteral("qtbase_he"), folder)) {
            // A Hebrew catalogue would turn the whole layout right to left; the window is
            // laid out left to right, and its texts carry their own direction.
            if (qobject_cast<QGuiApplication*>(&app)) QGuiApplication::setLayoutDirection(Qt::LeftToRight);
            QCoreApplication::installTranslator(translator);
            return true;
        }
    }
    delete translator;
    return false;
}
