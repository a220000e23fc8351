/*
 * Computes the pixels that pixelate and redact annotations leave behind. redaction_region turns an
 * annotation into whole pixels inside the image, and pixelate_into averages blocks within such a
 * region. pixelated uses it to make a separate patch for drawing, redacted_base to change a copy
 * of the whole picture in place.
 */
#include "canvas/redaction.h"

#include "canvas/geometry.h"

#include <algorithm>

namespace folvane {

namespace {

// A 32-bit image whose pixels read as 0xAARRGGBB with the colour as seen over black: RGB32 for
// an opaque image, premultiplied otherwise.
QImage as_32bit(const QImage& image) {
    // Premultiplied channels are already scaled by alpha, which is exactly the colour over black,
    // so the averaging can ignore alpha.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return image.format() == format ? image : image.convertToFormat(format);
}

// Writes the pixelated blocks of `region` of `src` (32-bit, as as_32bit gives) into `dst` at
// `at`, opaque.  `src` and `dst` may be the same image.
void pixelate_into(const QImage& src, const QRect& region, int block, QImage& dst, QPoint at) {
    // Region coordinates must not be negative, as integer division would then round towards zero;
    // both callers clip to the image first. With block 12, a region from x = 5 to 20 gives blocks
    // 0 and 1, cut to 5..11 and 12..20.
    const int x_first = region.left() / block, x_last = region.right() / block;
    const int y_first = region.top() / block, y_last = region.bottom() / block;
    for (int by = y_first; by <= y_last; ++by) {
        const int y0 = std::max(region.top(), by * block), y1 = std::min(region.bottom(), by * block + block - 1);
        for (int bx = x_first; bx <= x_last; ++bx) {
            const int x0 = std::max(region.left(), bx * block), x1 = std::min(region.right(), bx * block + block - 1);
            quint64 r = 0, g = 0, b = 0;
            for (int y = y0; y <= y1; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
                for (int x = x0; x <= x1; ++x) {
                    r += qRed(line[x]);
                    g += qGreen(line[x]);
                    b += qBlue(line[x]);
                }
            }
            // At least 1, since each block visited overlaps the region. Adding n / 2 rounds to
            // nearest: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2.
            const quint64 n = quint64(x1 - x0 + 1) * quint64(y1 - y0 + 1);
            const QRgb mean = qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n));
            // Writing starts only once this block's sums are complete, and blocks do not overlap,
            // so working in place cannot disturb a mean still to be taken.
            for (int y = y0; y <= y1; ++y) {
                auto* line = reinterpret_cast<QRgb*>(dst.scanLine(y - region.top() + at.y()));
                std::fill(line + (x0 - region.left() + at.x()), line + (x1 - region.left() + at.x() + 1), mean);
            }
        }
    }
}

}  // namespace

bool is_redaction_tool(Tool tool) { return tool == Tool::Pixelate || tool == Tool::Redact; }

int pixelate_block_size(int width) { return std::max(4, 3 * width); }

QRect redaction_region(const Annotation& a, const QSize& image_size) {
    if (!is_redaction_tool(a.tool) || a.points.size() < 2)
        return {};
    // Rounds outwards, so a pixel the box only partly covers is hidden too: edges at 10.4 and 20.2
    // take in pixels 10 to 20.
    return normalized_box(a.points.first(), a.points.last()).toAlignedRect() & QRect(QPoint(0, 0), image_size);
}

QImage pixelated(const QImage& image, const QRect& region, int block) {
    const QRect r = region & image.rect();
    if (r.isEmpty() || block < 1)
        return {};
    const QImage src = as_32bit(image);
    QImage out(r.size(), QImage::Format_RGB32);
    if (src.isNull() || out.isNull())
        return {};
    pixelate_into(src, r, block, out, QPoint(0, 0));
    return out;
}

QImage redacted_base(const QImage& image, const QList<Annotation>& annotations) {
    const auto redacts = [](const Annotation& a) { return is_redaction_tool(a.tool); };
    if (std::none_of(annotations.begin(), annotations.end(), redacts))
        return image;
    QImage base = as_32bit(image);
    if (base.isNull() || base.bits() == nullptr)  // bits(): a copy of its own from here on
        return {};
    for (const Annotation& a : annotations) {
        const QRect region = redaction_region(a, base.size());
        if (region.isEmpty())
            continue;
        if (a.tool == Tool::Pixelate) {
            pixelate_into(base, region, pixelate_block_size(a.width), base, region.topLeft());
        } else {
            // The colour's own alpha is dropped. At full alpha, plain and premultiplied values are
            // equal, so this one value suits both formats.
            const QRgb fill = a.color.rgb() | 0xff000000u;
            for (int y = region.top(); y <= region.bottom(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(base.scanLine(y));
                // QRect::right() is the last column inside, while std::fill wants the position
                // after it.
                std::fill(line + region.left(), line + region.right() + 1, fill);
            }
        }
    }
    return base;
}

}  // namespace folvane
