#include "capture/dimmed_picture.h"

#include <QImage>
#include <QPainter>

namespace folvane {

namespace {

// The raster engine's multiplication of the four 8-bit channels of `x` by a / 255, rounded the
// way its source-over fill rounds, so the result matches the painter bit for bit.
inline quint32 byte_mul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

QPixmap dimmed_with_painter(const QPixmap& picture, int alpha) {
    QPixmap out = picture.copy();
    QPainter p(&out);
    p.fillRect(out.rect(), QColor(0, 0, 0, alpha));
    return out;
}

}  // namespace

QPixmap dimmed_picture(const QPixmap& picture, int alpha) {
    if (picture.isNull())
        return {};
    const QImage src = picture.toImage();  // shares the pixels of a raster pixmap
    const QImage::Format format = src.format();
    if (src.isNull() || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied))
        return dimmed_with_painter(picture, alpha);

    // Source-over of premultiplied black at `alpha`: result = (alpha << 24) + src * (255 - alpha).
    const quint32 keep = 255u - quint32(alpha);
    const quint32 add = quint32(alpha) << 24;
    QImage out(src.size(), format);
    if (out.isNull())
        return dimmed_with_painter(picture, alpha);
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const quint32*>(src.constScanLine(y));
        auto* dst = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x)
            dst[x] = add + byte_mul(in[x], keep);
    }
    QPixmap result = QPixmap::fromImage(std::move(out));
    result.setDevicePixelRatio(picture.devicePixelRatio());
    return result;
}

}  // namespace folvane
