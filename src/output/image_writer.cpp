#include "output/image_writer.h"

#include "base/atomic_file.h"
#include "output/png_encoder.h"
#include "output/save_target.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <sys/stat.h>

namespace folvane {

namespace {

// The permission bits of the written file: those of the file it replaces, else what any new
// file gets (0666 less the umask, read from /proc so that no other thread sees a changed umask).
unsigned image_file_mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return unsigned(info.st_mode) & 07777u;
    unsigned mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = value;
                break;
            }
        }
    }
    return 0666u & ~mask;
}

}  // namespace

QString write_image_file(const QImage& image, const QString& path, const Settings& settings,
                         const QList<PngChunk>& png_chunks) {
    // Encoded in memory first, then written as a whole through the atomic writer, which checks
    // every write and the flush to the disk: a full disk can neither leave a torn file nor pass
    // for a success.
    const QString format = save_format_for_path(path);
    QByteArray data;
    if (format == QLatin1String("PNG")) {
        // Folvane's own encoder: several times faster than Qt's writer for a file of about the
        // same size.
        data = encode_png(image, png_chunks);
        if (data.isEmpty()) {
            const QString reason = image.isNull() ? QStringLiteral("the image is empty")
                                                  : QStringLiteral("the image could not be encoded");
            return QStringLiteral("Cannot write %1: %2").arg(path, reason);
        }
    } else {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format.toLatin1());
        writer.setQuality(save_quality(settings, format));
        if (!writer.write(image))
            return QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString());
    }
    QString error;
    if (!write_file_atomically(path, data, image_file_mode(path), &error))
        return error;
    return {};
}

}  // namespace folvane
