#include "editor/editor_sizing.h"

#include <algorithm>
#include <cmath>

namespace folvane {

namespace {
int trunc_int(double v) { return static_cast<int>(std::trunc(v)); }
int max_w(const QRect& a) { return trunc_int(a.width() * kEditorScreenShare); }
int max_h(const QRect& a) { return trunc_int(a.height() * kEditorScreenShare); }
}  // namespace

QSize editor_max_canvas(const QRect& available) { return {max_w(available), max_h(available) - kEditorToolbarRoom}; }

double editor_initial_zoom(const QSize& image, const QRect& available) {
    const QSize m = editor_max_canvas(available);
    return std::min(
        {double(m.width()) / std::max(image.width(), 1), double(m.height()) / std::max(image.height(), 1), 1.0});
}

QSize editor_initial_window_size(const QSize& image, double zoom, const QRect& available) {
    const QSize m = editor_max_canvas(available);
    const int cw = trunc_int(image.width() * zoom);
    const int ch = trunc_int(image.height() * zoom);
    return {std::min(cw + kEditorMargin, m.width() + kEditorMargin),
            std::min(ch + kEditorToolbarRoom + kEditorMargin, m.height() + kEditorToolbarRoom + kEditorMargin)};
}

double editor_fit_zoom(const QSize& viewport, const QSize& image, double cap) {
    return std::min({double(viewport.width()) / std::max(image.width(), 1),
                     double(viewport.height()) / std::max(image.height(), 1), cap});
}

QSize editor_cropped_window_size(const QSize& image, double zoom, const QRect& available) {
    return {std::min(trunc_int(image.width() * zoom) + kEditorMargin, max_w(available)),
            std::min(trunc_int(image.height() * zoom) + kEditorCropExtra, max_h(available))};
}

int editor_anchored_scroll(double pos, double ratio, int scroll) { return trunc_int(pos * (ratio - 1) + scroll); }

}  // namespace folvane
