#pragma once
// A picture at half its size for drawing it small: below a zoom of one half, scaling the half
// picture costs a quarter of the reads of scaling the whole one and aliases less.

#include <QImage>

namespace folvane {

// `image` (Format_RGB32) at half its width and height rounded up, each pixel the mean of the
// two-by-two block it stands for (rounded to nearest; a block cut by an odd edge counts its
// pixels inside twice).  Format_RGB32; null for any other format or a null image.
QImage half_image(const QImage& image);

}  // namespace folvane
