#include "canvas/annotation.h"

#include "canvas/geometry.h"

#include <algorithm>

namespace folvane {

int text_size_for_width(int width) {
    switch (width) {
    case 2:
        return 16;
    case 4:
        return 22;
    case 6:
        return 30;
    case 9:
        return 40;
    case 14:
        return 56;
    default:
        return 24;
    }
}

int text_display_size(int width, double zoom) {
    return std::max(8, static_cast<int>(round_half_even(text_size_for_width(width) * zoom)));
}

QFont text_font(int pixel_size, bool bold) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(std::max(1, pixel_size));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

QStringList text_lines(const QString& text) { return text.split(QLatin1Char('\n')); }

QFont annotation_font(const Annotation& a) { return text_font(a.font_size, a.tool == Tool::TextBold); }

double badge_radius(const Annotation& a) { return std::max(14.0, 3.0 * a.width); }

}  // namespace folvane
