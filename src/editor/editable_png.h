#pragma once
// Editable PNG files: a saved PNG that shows the annotated picture in any viewer and carries,
// in two private chunks beside the pixels, what Folvane needs to reopen it with every
// annotation editable (docs/editable-png.md describes the format):
//
//   "fvAN"  the annotations document: a 4-byte big-endian format version, then one zlib stream
//           of UTF-8 JSON (the annotations, the next badge number, the picture's size, a CRC of
//           the base picture's pixels)
//   "fvBS"  the base picture as its difference from the file's own picture: a PNG file whose
//           pixels are base XOR picture, black wherever no annotation lies over the base, so
//           that it packs to a small part of the picture's size
//
// Both names: ancillary (lower-case first letter: a viewer that does not know them shows the
// picture), private (lower-case second letter), and unsafe to copy (upper-case fourth letter):
// they describe these very pixels, so a program that changes the picture must drop them rather
// than leave annotations that no longer match it.
//
// The base picture is never the original screenshot: every area that hides what lies beneath it
// (blur, pixelate, redact: hides_pixels()) is already applied to it, so the
// file holds no pixel of what was hidden, in its picture or in its chunks.  Reopened, those
// annotations are still there to move or restyle, but what they hid stays hidden.
//
// Threads: any thread (values only).

#include "canvas/annotation.h"
#include "canvas/flatten.h"
#include "output/png_chunks.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace folvane {

inline constexpr quint32 kEditableFormatVersion = 1;
inline constexpr char kAnnotationsChunk[] = "fvAN";
inline constexpr char kBaseChunk[] = "fvBS";
// Limits a reader keeps to against hostile files: the document's JSON after decompression and
// its compressed chunk.
inline constexpr qsizetype kMaxDocumentBytes = qsizetype(16) << 20;

// True for the tools whose annotation destroys the pixels under it in every export.
bool hides_pixels(Tool tool);

// The base picture to store: the screenshot with only the pixel-hiding annotations drawn, as
// flatten() draws them.  Null when the screenshot is empty or memory ran out.
QImage flatten_base(const ExportScene& scene);

// The two chunks for `scene` (its annotations, next badge number and base picture) saved as
// `picture`, which must be flatten(scene); empty when the base picture cannot be made or
// encoded.  Slow: it flattens and encodes a second picture.
QList<PngChunk> editable_png_chunks(const ExportScene& scene, const QImage& picture);

// Per pixel a XOR b in red, green and blue, opaque; both must have the same size.  Gives the
// difference from the two pictures, and the base from the picture and the difference.  Null
// when the sizes differ or memory ran out.
QImage xor_pictures(const QImage& a, const QImage& b);

// CRC-32 of the image's pixels as 8-bit red, green, blue bytes, row after row.
quint32 pixels_crc32(const QImage& image);

// The annotations document ("fvAN" chunk data) alone.
QByteArray encode_annotations_document(const QList<Annotation>& annotations, int next_number, QSize picture_size,
                                       quint32 base_crc32);

struct AnnotationsDocument {
    enum class Status { Ok, Newer, Damaged };
    Status status = Status::Damaged;
    QList<Annotation> annotations;
    int next_number = 1;
    QSize picture_size;
    quint32 base_crc32 = 0;
};

// Reads "fvAN" chunk data.  Newer: a format version above kEditableFormatVersion, or a tool this
// program does not know.  Damaged: anything else that is not a well-formed document.
AnnotationsDocument decode_annotations_document(const QByteArray& chunk_data);

}  // namespace folvane
