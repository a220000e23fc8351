#pragma once
// The one way Folvane writes an image file of its own.

#include "output/png_chunks.h"
#include "settings/settings.h"

#include <QImage>
#include <QList>
#include <QString>

namespace folvane {

// Writes `image` to `path`: JPEG with the "jpeg_quality" setting when the name ends in .jpg or
// .jpeg, PNG (through png_encoder.h) otherwise, as the editor's Save names them.  The file is
// replaced only once the whole image is on the disk (a full disk or a failing write leaves the
// old file whole and is reported); a replaced file keeps its permission bits.  `png_chunks` go
// into a PNG file after its image data (encode_png()); a JPEG file never gets them.  Returns ""
// or a sentence with the path and the reason.
QString write_image_file(const QImage& image, const QString& path, const Settings& settings,
                         const QList<PngChunk>& png_chunks = {});

}  // namespace folvane
