/*
 * Shrinks a picture by averaging each two-by-two block with whole-pixel integer sums instead of
 * taking the channels apart.
 */
#include "canvas/half_image.h"

#include <algorithm>

namespace folvane {

QImage half_image(const QImage& image) {
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return {};
    const int w = image.width(), h = image.height();
    QImage out((w + 1) / 2, (h + 1) / 2, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < out.height(); ++y) {
        const auto* top = reinterpret_cast<const QRgb*>(image.constScanLine(2 * y));
        // With an odd height the last row pairs with itself: for h = 5, y = 2 reads row 4 twice.
        // x1 does the same for columns.
        const auto* bottom = reinterpret_cast<const QRgb*>(image.constScanLine(std::min(2 * y + 1, h - 1)));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
            const QRgb a = top[x0], b = top[x1], c = bottom[x0], d = bottom[x1];
            // Red and blue side by side, then green alone: four 8-bit values sum to 10 bits.
            const quint32 rb = (a & 0xff00ff) + (b & 0xff00ff) + (c & 0xff00ff) + (d & 0xff00ff) + 0x20002;
            // The added constants put 2 into each channel's sum, so the shift by 2 rounds to
            // nearest. A sum reaches at most 4 * 255 + 2 = 1022, which fits the free bits above
            // its channel; the masks then drop the remainder bits that slide into the gap below.
            const quint32 g = (a & 0xff00) + (b & 0xff00) + (c & 0xff00) + (d & 0xff00) + 0x200;
            line[x] = 0xff000000 | ((rb >> 2) & 0xff00ff) | ((g >> 2) & 0xff00);
        }
    }
    return out;
}

}  // namespace folvane
