/*
 * Preferences only shape the proposed path; the ending of the path passed in picks the format, and
 * that format string decides whether the JPEG quality applies.
 */
#include "output/save_target.h"

#include "settings/preferences.h"

#include <QDir>

namespace folvane {

QString proposed_save_path(const Settings& settings, const QDateTime& now) {
    const Preferences preferences = read_preferences(settings);
    const QString& folder = preferences.save_dir;
    const QString ext = QString::fromLatin1(image_format_word(preferences.image_format));
    // Dots separate the time's parts because Windows forbids colons in file names.
    const QString name = QStringLiteral("Folvane ") + now.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + '.' + ext;
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString save_format_for_path(const QString& path) {
    // "Shot.JPG" gives JPEG, while "shot.webp" falls through to PNG.
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")) ? QStringLiteral("JPEG")
                                                                                           : QStringLiteral("PNG");
}

int save_quality(const Settings& settings, const QString& format) {
    // Case-sensitive, so pass save_format_for_path()'s result: "jpg" would yield -1.
    return format == QLatin1String("JPEG") ? read_preferences(settings).jpeg_quality : -1;
}

}  // namespace folvane
