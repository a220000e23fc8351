#pragma once
// The editor window's sizing arithmetic, free of widgets: how large a screenshot opens, how
// large the window around it is, and the scroll position that keeps a point under the pointer.

#include <QRect>
#include <QSize>

namespace folvane {

// Share of the primary screen's available area that an editor window may take.
inline constexpr double kEditorScreenShare = 0.92;
// Room for the toolbar strip in the first sizing (the toolbar itself is 44 high).
inline constexpr int kEditorToolbarRoom = 46;
// Margin added around the canvas.
inline constexpr int kEditorMargin = 20;
// Toolbar room plus margin, used when the window is resized after a crop.
inline constexpr int kEditorCropExtra = kEditorToolbarRoom + kEditorMargin;

// The largest canvas a new window shows: trunc(A.width x 0.92) by trunc(A.height x 0.92) - 46.
QSize editor_max_canvas(const QRect& available);

// The zoom a new window opens at: the image shrunk to fit the largest canvas, never enlarged.
double editor_initial_zoom(const QSize& image, const QRect& available);

// The size of a new window for `image` shown at `zoom`.
QSize editor_initial_window_size(const QSize& image, double zoom, const QRect& available);

// min(viewport width / image width, viewport height / image height, cap); an empty image side
// counts as 1.
double editor_fit_zoom(const QSize& viewport, const QSize& image, double cap);

// The size of the window after a crop to `image`, shown at `zoom`.
QSize editor_cropped_window_size(const QSize& image, double zoom, const QRect& available);

// The scroll bar value that keeps the canvas point `pos` (canvas pixels before the zoom) under
// the pointer when the zoom changes by `ratio`: trunc(pos x (ratio - 1) + scroll).
int editor_anchored_scroll(double pos, double ratio, int scroll);

}  // namespace folvane
