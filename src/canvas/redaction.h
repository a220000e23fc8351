#pragma once
// The two tools that destroy what lies under them: a pixelate shows blocks of the average colour
// of the screenshot's pixels in each block, a redact an opaque box in its colour.  Unlike a blur,
// neither may carry the original pixels into an export: everything that reads the screenshot
// under an annotation (blurs and pixelates) reads the redacted base instead, the screenshot with
// every pixelate and redact burnt in, so a blur drawn over a redact box cannot show what the box
// hides.  Pure image functions, for any thread.

#include "canvas/annotation.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

namespace folvane {

// Pixelate and redact.
bool is_redaction_tool(Tool tool);

// The side of a pixelate's blocks in image pixels for a width preset: 3 x width, at least 4
// (2 -> 6, 4 -> 12, 6 -> 18, 9 -> 27, 14 -> 42).
int pixelate_block_size(int width);

// The pixels a pixelate or redact covers: its normalised box widened to every pixel it touches
// and clipped to the image.  Empty with fewer than two points and for every other tool.
QRect redaction_region(const Annotation& a, const QSize& image_size);

// The pixelated look of `region` of `image`: a region-sized opaque image (Format_RGB32) whose
// blocks are the squares of side `block` at multiples of `block` in image coordinates (so the
// result does not depend on where the box starts or on the zoom), cut by the region's edges;
// each pixel is the mean, rounded, of the image's pixels in its block inside the region.  A
// translucent image counts as lying on black.  Null for an empty region or block < 1.
QImage pixelated(const QImage& image, const QRect& region, int block);

// `image` with every pixelate and redact of `annotations` burnt in, in list order (a pixelate
// averages what those before it left).  `image` itself, shared, when there is none; otherwise
// a Format_RGB32 copy (Format_ARGB32_Premultiplied for a translucent image, the redacted areas
// opaque).  Null when memory ran out.
QImage redacted_base(const QImage& image, const QList<Annotation>& annotations);

}  // namespace folvane
