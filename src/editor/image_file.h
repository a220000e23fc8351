#pragma once
// Reading an image file to edit: a PNG or JPEG picture, and for a PNG that Folvane saved with
// editable annotations (editable_png.h) the unannotated base picture with those annotations.
//
// What comes back:
// - a plain image (no Folvane chunks): the decoded picture, no annotations, no notice;
// - an editable PNG: the base picture (every blur and redaction burned in), its annotations and
//   the next badge number;
// - an editable PNG whose annotations cannot be used (a newer format, a damaged or inconsistent
//   payload): the file's own picture as a plain image, with a notice for the user;
// - a file that is no PNG or JPEG, cannot be read or cannot be decoded: `error` only.
//
// JPEG pictures are turned upright by their EXIF orientation.  Files larger than
// kMaxImageFileBytes are refused before they are read.
//
// Threads: any thread, any number at once (no GUI objects are touched).

#include "canvas/annotation.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace folvane {

struct ImageFileContents {
    QImage image;                   // the base picture (the whole picture for a plain image)
    QList<Annotation> annotations;  // empty for a plain image
    int next_number = 1;
    QString notice;  // shown to the user when non-empty (newer version, damaged)
    QString error;   // the file could not be read at all: one sentence with the path

    bool ok() const { return error.isEmpty() && !image.isNull(); }
};

inline constexpr qint64 kMaxImageFileBytes = qint64(512) << 20;

ImageFileContents read_image_file(const QString& path);

// The same for a file's bytes; `name_for_errors` stands for the file in the sentences.
ImageFileContents read_image_bytes(const QByteArray& bytes, const QString& name_for_errors);

}  // namespace folvane
