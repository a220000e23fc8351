#include "editor/pin_placement.h"

#include <algorithm>
#include <cmath>

namespace folvane {

namespace {

int side_at(int pixels, double zoom, double ratio) { return std::max(1, int(std::lround(pixels * zoom / ratio))); }

// `start` moved into [low, high - length]; a length beyond the range starts at `low`.
int clamp_start(int start, int length, int low, int high) { return std::max(low, std::min(start, high - length)); }

}  // namespace

PinPlacement place_pin(const QSize& image_pixels, double device_pixel_ratio, const QRect& shown,
                       const QRect& available) {
    const double ratio = device_pixel_ratio > 0 ? device_pixel_ratio : 1.0;
    const int width = std::max(1, image_pixels.width());
    const int height = std::max(1, image_pixels.height());
    PinPlacement placement;
    // Shrunk, never enlarged, to fit the screen's available area less the offset: a picture as
    // large as the screen (a full-screen capture) would otherwise cover it exactly, and nothing
    // would be seen to happen.
    if (!available.isEmpty()) {
        const int room_width = std::max(1, available.width() - kPinOffset);
        const int room_height = std::max(1, available.height() - kPinOffset);
        placement.zoom = std::min({1.0, room_width * ratio / width, room_height * ratio / height});
    }
    const QSize size(side_at(width, placement.zoom, ratio), side_at(height, placement.zoom, ratio));

    const QPoint anchor = (shown.isEmpty() ? available.topLeft() : shown.topLeft()) + QPoint(kPinOffset, kPinOffset);
    if (available.isEmpty()) {
        placement.geometry = QRect(anchor, size);
        return placement;
    }
    const QPoint top_left(
        clamp_start(anchor.x(), size.width(), available.left(), available.left() + available.width()),
        clamp_start(anchor.y(), size.height(), available.top(), available.top() + available.height()));
    placement.geometry = QRect(top_left, size);
    return placement;
}

}  // namespace folvane
