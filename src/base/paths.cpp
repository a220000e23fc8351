#include "base/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace folvane {

QString app_data_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Folvane");
}

QString log_file_path() { return app_data_dir() + QStringLiteral("/folvane.log"); }

QString program_dir() {
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return dir;
}

QString resource_dir() {
    const QString dir = program_dir();
#ifdef Q_OS_MACOS
    // <bundle>.app/Contents/MacOS/folvane -> <bundle>.app/Contents/Resources
    if (dir.endsWith(QStringLiteral("/Contents/MacOS")))
        return QDir::cleanPath(dir + QStringLiteral("/../Resources"));
#endif
    return dir;
}

}  // namespace folvane
