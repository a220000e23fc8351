#pragma once
// A busy desktop picture for the benchmarks: wallpaper gradient, windows with rows of dark
// "glyph" runs like lines of text, and a grainy photo.  A flat or purely random picture would
// make PNG encoding look far cheaper or far dearer than it is on a real screenshot.
// Deterministic: every run encodes the same pixels.

#include <QImage>
#include <QRandomGenerator>
#include <QRect>

#include <algorithm>

namespace folvane::bench {

inline QImage desktop_image(QSize size) {
    const int w = size.width(), h = size.height();
    const int s = std::max(1, w / 1920);  // a 5K desktop shows the same layout, twice as large
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double t = double(y) / std::max(1, h - 1);
        for (int x = 0; x < w; ++x) {
            const int tex = (x % 8 == 7) ? 4 : 0;
            line[x] = qRgb(int(40 + 60 * t) + tex, int(70 + 50 * t) + tex, int(120 + 80 * (1 - t)) + tex);
        }
    }
    QRandomGenerator rng(13);
    for (int k = 0; k < 5; ++k) {
        const int ww = int(rng.bounded(w / 4, w / 2)), wh = int(rng.bounded(h / 4, h / 2));
        const QRect win(int(rng.bounded(0, w - ww)), int(rng.bounded(0, h - wh)), ww, wh);
        for (int y = win.top(); y <= win.bottom(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            const int ly = y - win.top();
            if (ly < 28 * s) {
                std::fill(line + win.left(), line + win.left() + ww, qRgb(60, 63, 70));
                continue;
            }
            std::fill(line + win.left(), line + win.left() + ww, qRgb(245, 245, 245));
            const int line_no = (ly - 28 * s) / (18 * s), in_line = (ly - 28 * s) % (18 * s);
            if (in_line < 4 * s || in_line >= 14 * s)
                continue;
            QRandomGenerator glyphs(quint32(k * 100000 + line_no));
            for (int x = 12 * s; x < ww - 12 * s;) {
                const int run = int(glyphs.bounded(2, 9)) * s;
                if (glyphs.bounded(100) < 55)
                    std::fill(line + win.left() + x, line + win.left() + std::min(ww, x + run), qRgb(30, 30, 36));
                x += run + int(glyphs.bounded(1, 3)) * s;
            }
        }
    }
    const QRect photo(w / 2, h / 2, w / 3, h / 3);
    for (int y = photo.top(); y <= photo.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = photo.left(); x <= photo.right(); ++x) {
            const int g = int(rng.bounded(24));
            const int fx = x - photo.left(), fy = y - photo.top();
            line[x] = qRgb(std::min(255, 120 + 100 * (fx & ~15) / photo.width() + g),
                           std::min(255, 80 + 120 * fy / photo.height() + g), 90 + g);
        }
    }
    return img;
}

}  // namespace folvane::bench
