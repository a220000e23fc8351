#pragma once
// Readability of what the program shows, measured on its pixels: the WCAG contrast ratio of two
// colours (relative luminance), and the contrast of the strongest mark (text, an arrow, an
// indicator's frame) in a part of a picture against that part's background, the colour most of
// its pixels have.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace folvane::test {

inline double relative_luminance(const QColor& color) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// 1 (the same) to 21 (black on white).
inline double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `area` have (alpha ignored).
inline QColor background_of(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The highest contrast of any pixel of `area` against `background`.
inline double strongest_contrast(const QImage& image, const QRect& area, const QColor& background) {
    double best = 1.0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, contrast_ratio(QColor::fromRgb(image.pixel(x, y)), background));
    return best;
}

// The contrast of the text (or other mark) in `area` against the area's background.
inline double mark_contrast(const QImage& image, const QRect& area) {
    return strongest_contrast(image, area, background_of(image, area));
}

}  // namespace folvane::test
