#pragma once
// Where Pin to Screen opens its window, free of widgets: over the part of the picture that the
// editor shows, moved a little so that the new window is seen to appear, and wholly on the
// editor's screen (shrunk when the picture would not fit there with that offset).

#include <QRect>
#include <QSize>

namespace folvane {

// How far (right and down, logical pixels) a new pin sits from the top-left corner of the part
// of the picture the editor shows.
inline constexpr int kPinOffset = 24;

struct PinPlacement {
    QRect geometry;     // the pin window, global logical pixels
    double zoom = 1.0;  // the pin's zoom: 1, or less for a picture larger than the screen
};

// The pin of an image of `image_pixels` device pixels, shown one image pixel per device pixel at
// zoom 1 on a screen of `device_pixel_ratio`.  `shown` is the part of the editor's picture that
// is on screen (global logical pixels; empty when none is); `available` the available area of
// the screen that shows the editor.  The zoom is 1 unless the pin would be larger than that area
// less kPinOffset on each side; then the pin is shrunk to that size.  The size at a zoom is lround(pixels x zoom /
// ratio) per side, at least 1, as the pin window computes it.
PinPlacement place_pin(const QSize& image_pixels, double device_pixel_ratio, const QRect& shown,
                       const QRect& available);

}  // namespace folvane
