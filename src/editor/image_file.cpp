#include "editor/image_file.h"

#include "editor/editable_png.h"
#include "output/png_chunks.h"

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
    return QStringLiteral("Cannot open %1: %2").arg(name, reason);
}

// Decodes a whole PNG or JPEG file; a null image and `error` set when it cannot.
QImage decode_image(const QByteArray& bytes, const char* format, QString* error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kMaxDecodedMegabytes);
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

const QString kNewerNotice =
    QStringLiteral("This file was saved by a newer version of Folvane: its annotations open as part of the picture.");
const QString kDamagedNotice =
    QStringLiteral("The annotations saved in this file are damaged: they open as part of the picture.");

// The size a PNG file's header states, without decoding its pixels.
QSize png_size(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "png").size();
}

// Replaces the file's own picture in `contents` with the base picture and the annotations its
// chunks hold, when it has them; else leaves the picture and sets a notice where they are there
// but cannot be used.
void read_editable_chunks(const QByteArray& bytes, ImageFileContents& contents) {
    const PngChunkSearch search = find_png_chunks(bytes, {kAnnotationsChunk, kBaseChunk}, kMaxImageFileBytes);
    QList<QByteArray> documents;
    QList<QByteArray> bases;
    for (const PngChunk& chunk : search.chunks)
        (chunk.type == kAnnotationsChunk ? documents : bases).append(chunk.data);
    if (!search.damaged && documents.isEmpty() && bases.isEmpty())
        return;  // a plain PNG
    if (documents.size() == 1 && documents.first().size() <= kMaxDocumentBytes) {
        const AnnotationsDocument doc = decode_annotations_document(documents.first());
        if (doc.status == AnnotationsDocument::Status::Newer) {
            contents.notice = kNewerNotice;
            return;
        }
        if (doc.status == AnnotationsDocument::Status::Ok && !search.damaged && bases.size() == 1 &&
            doc.picture_size == contents.image.size() && png_size(bases.first()) == doc.picture_size) {
            QString reason;
            QImage base = xor_pictures(contents.image, decode_image(bases.first(), "png", &reason));
            // The CRC also tells a picture changed by another program that kept the chunks.
            if (!base.isNull() && pixels_crc32(base) == doc.base_crc32) {
                contents.image = std::move(base);
                contents.annotations = doc.annotations;
                contents.next_number = doc.next_number;
                return;
            }
        }
    }
    contents.notice = kDamagedNotice;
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
    if (contents.image.isNull()) {
        contents.error = cannot_open(name_for_errors, QStringLiteral("the image cannot be decoded (%1)").arg(reason));
        return contents;
    }
    if (kind == FileKind::Png)
        read_editable_chunks(bytes, contents);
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
    if (file.error() != QFileDevice::NoError) {
        contents.error = cannot_open(path, file.errorString());
        return contents;
    }
    return read_image_bytes(bytes, path);
}

}  // namespace folvane
