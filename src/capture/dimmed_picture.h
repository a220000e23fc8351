#pragma once
// The overlay's dimmed picture: a copy of a picture with translucent black painted over all of
// it, made in one pass over the pixels.

#include <QPixmap>

namespace folvane {

// A copy of `picture` with black at `alpha` (0-255) painted over (source-over) its whole
// rectangle.  The result is pixel for pixel what QPainter::fillRect with QColor(0, 0, 0, alpha)
// gives on a copy; opaque 32-bit pictures (the grabs) take a single pass that reads the source
// and writes the result, other formats go through the painter.
QPixmap dimmed_picture(const QPixmap& picture, int alpha);

}  // namespace folvane
