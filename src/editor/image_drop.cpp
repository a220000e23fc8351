#include "editor/image_drop.h"

#include <QMimeData>
#include <QUrl>

namespace folvane {

QStringList dropped_image_files(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QString lower = path.toLower();
        if (lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".jpg")) ||
            lower.endsWith(QLatin1String(".jpeg")))
            files.append(path);
    }
    return files;
}

}  // namespace folvane
