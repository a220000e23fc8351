#include "output/image_writer.h"

#include "output/png_encoder.h"
#include "output/save_target.h"

#include <QImageWriter>
#include <QSaveFile>

namespace folvane {

QString write_image_file(const QImage& image, const QString& path, const Settings& settings) {
    const QString format = save_format_for_path(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    if (format == QLatin1String("PNG")) {
        // Folvane's own encoder: several times faster than Qt's writer for a file of about the
        // same size.
        if (!write_png(image, file)) {
            file.cancelWriting();
            const QString reason = image.isNull() ? QStringLiteral("the image is empty") : file.errorString();
            return QStringLiteral("Cannot write %1: %2").arg(path, reason);
        }
    } else {
        QImageWriter writer(&file, format.toLatin1());
        writer.setQuality(save_quality(settings, format));
        if (!writer.write(image)) {
            file.cancelWriting();
            return QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString());
        }
    }
    if (!file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}

}  // namespace folvane
