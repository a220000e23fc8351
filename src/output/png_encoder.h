#pragma once
// Folvane's own PNG writer, several times faster than QImage::save on a screenshot for a file
// within a few percent of its size: each row gets PNG's Sub or Up filter, whichever suits it,
// and the whole image goes through libdeflate at level 1 as one zlib stream.
//
// What a file holds:
// - 8 bits per channel, never interlaced.  Colour type 0 (grey) for Grayscale8 and Grayscale16,
//   type 2 (RGB) for formats without alpha and for images with alpha whose every pixel is
//   opaque, type 6 (RGBA, straight alpha) for the rest.  Premultiplied pixels are
//   unpremultiplied by Qt's own conversion, so they decode to exactly what
//   convertToFormat(QImage::Format_ARGB32) gives; deeper formats are reduced to 8 bits the same
//   way.
// - pHYs with dotsPerMeterX/Y when both are positive, as QImage::save writes it, so the DPI
//   survives; iCCP with the colour space's ICC profile when it has one.  No text chunks, and
//   the device pixel ratio is not stored.
// - The caller's extra chunks (png_chunks.h), if any, after the image data and before IEND.
//
// Threads: both encoders may run in any number of threads at once.  Each thread keeps its
// buffers between calls (the filtered rows, about width * height * 3 or 4 bytes, and the zlib
// stream), because a fresh buffer costs a page fault on every page of its first use; a
// QThreadPool worker frees them when it expires, other threads keep them until they end or
// call release_png_encoder_memory().

#include "output/png_chunks.h"

#include <QByteArray>
#include <QImage>
#include <QList>

class QIODevice;

namespace folvane {

// The whole PNG file, or an empty array when `image` is null, memory ran out, or an extra
// chunk's type is not an ancillary one (is_ancillary_chunk_type()) or its data is 2 GB or more.
QByteArray encode_png(const QImage& image, const QList<PngChunk>& extra_chunks = {});

// Writes the same bytes as encode_png() to `device`, which must be open for writing, straight
// from the thread's buffers.  Returns false when the image cannot be encoded (nothing written)
// or the device refuses a write (then part of the file may be there).
bool write_png(const QImage& image, QIODevice& device);

// Frees the buffers the calling thread keeps between encodings; the next encoding in this
// thread allocates them again.
void release_png_encoder_memory();

}  // namespace folvane
