#include "output/save_target.h"

#include <QDir>

namespace folvane {

QString proposed_save_path(const Settings& settings, const QDateTime& now) {
    const QString folder = get_string(settings, "save_dir", QDir(QDir::homePath()).filePath(QStringLiteral("Desktop")));
    const QString ext = get_string(settings, "image_format", QStringLiteral("png")) == QLatin1String("jpg")
                            ? QStringLiteral("jpg")
                            : QStringLiteral("png");
    const QString name = QStringLiteral("Folvane ") + now.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + '.' + ext;
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString save_format_for_path(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")) ? QStringLiteral("JPEG")
                                                                                           : QStringLiteral("PNG");
}

int save_quality(const Settings& settings, const QString& format) {
    return format == QLatin1String("JPEG") ? get_int(settings, "jpeg_quality", 92) : -1;
}

}  // namespace folvane
