/*
 * Loads a picture from a path or from bytes already in memory and reports failures as text. The
 * path version checks the file, reads it whole and hands the bytes to read_image_bytes, which
 * tells the format from the leading bytes and not from the file name, then decodes. Each failure
 * fills `error` and returns at once, so the first obstacle is the one reported.
 */
#include "canvas/image_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace folvane {

namespace {

// Decoded pictures up to this many megabytes: three 5K screens side by side take 170.  A file
// that claims more is refused before anything of that size is allocated.
constexpr int kMaxDecodedMegabytes = 512;

enum class FileKind { Png, Jpeg, Other };

FileKind file_kind(const QByteArray& bytes) {
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return FileKind::Png;
    if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return FileKind::Jpeg;
    return FileKind::Other;
}

QString cannot_open(const QString& name, const QString& reason) {
    // Both values go in through one arg call, so a "%2" inside a file name stays as it is. With
    // chained calls it would be taken for a placeholder.
    return QStringLiteral("Cannot open %1: %2").arg(name, reason);
}

// Decodes a whole PNG or JPEG file; a null image and `error` set when it cannot.
QImage decode_image(const QByteArray& bytes, const char* format, QString* error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader keeps a pointer to the buffer, so the buffer is declared first and outlives it.
    QImageReader reader(&buffer, format);
    // Applies the orientation stored in the file, so a rotated photo comes out upright, possibly
    // with width and height swapped.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kMaxDecodedMegabytes);
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

}  // namespace

ImageFileContents read_image_bytes(const QByteArray& bytes, const QString& name_for_errors) {
    ImageFileContents contents;
    const FileKind kind = file_kind(bytes);
    if (kind == FileKind::Other) {
        contents.error = cannot_open(name_for_errors, QStringLiteral("it is not a PNG or JPEG image"));
        return contents;
    }
    QString reason;
    contents.image = decode_image(bytes, kind == FileKind::Png ? "png" : "jpeg", &reason);
    if (contents.image.isNull())
        contents.error = cannot_open(name_for_errors, QStringLiteral("the image cannot be decoded (%1)").arg(reason));
    return contents;
}

ImageFileContents read_image_file(const QString& path) {
    ImageFileContents contents;
    const QFileInfo info(path);
    if (!info.exists()) {
        contents.error = cannot_open(path, QStringLiteral("there is no such file"));
        return contents;
    }
    if (!info.isFile()) {
        contents.error = cannot_open(path, QStringLiteral("it is not a file"));
        return contents;
    }
    // Tested before the file is opened, so a file over the limit is turned away without reading
    // its contents. The shift by 20 turns bytes into units of 1024 * 1024 for the message.
    if (info.size() > kMaxImageFileBytes) {
        contents.error =
            cannot_open(path, QStringLiteral("the file is larger than %1 MB").arg(kMaxImageFileBytes >> 20));
        return contents;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        contents.error = cannot_open(path, file.errorString());
        return contents;
    }
    const QByteArray bytes = file.readAll();
    // readAll has no way to signal failure in its result, which may just be short; only the file's
    // error state tells a broken read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        contents.error = cannot_open(path, file.errorString());
        return contents;
    }
    return read_image_bytes(bytes, path);
}

}  // namespace folvane
