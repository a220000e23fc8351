#pragma once
// Where each output of a Wayland desktop goes in one image of physical pixels.
//
// A Wayland compositor places its outputs in logical coordinates (xdg_output's logical position
// and size); an output at scale S shows logical size x S pixels of its own (1280x720 pixels for a
// 640x360 logical output at scale 2; 1920x1080 for 1280x720 at 1.5).  A screenshot keeps every
// output at its own pixels, never scaled, so the logical layout cannot simply be multiplied by one
// factor: the image is laid out in pixels from the logical neighbourhood instead, as an X11 root
// window would be.
//
// The rule, per axis (x shown; y is the same with rows and columns swapped):
// - An output's left edge in pixels is the largest right edge in pixels among the outputs that
//   end where it starts and share some of its logical rows (its neighbours in the same row).
//   Outputs side by side therefore touch, whatever their scales.  Without such a neighbour, the
//   largest right edge in pixels plus the logical gap between the two among the outputs entirely
//   to its left in the same rows (a gap in the layout stays a gap of as many pixels).
// - An output with no such neighbour starts at its logical distance from the desktop's left edge.
// - If that leaves two outputs that are apart logically overlapping in pixels (possible only for
//   outputs that touch at a corner, diagonally), every output entirely to the left counts as a
//   neighbour, rows or not, which never overlaps outputs that are apart.
// Outputs that overlap logically (mirrors) may overlap in the image too.  The image's top-left is
// the desktop's top-left, so the smallest left and top edges are 0.

#include <QRect>
#include <QSize>
#include <QVector>

namespace folvane {

struct OutputGeometry {
    QRect logical;  // in the compositor's logical coordinates; may start at negative coordinates
    QSize pixels;   // the output's own picture: its mode, turned as the output is turned
};

// Each output's rectangle in the desktop image, in the order given; rect.size() == pixels.
QVector<QRect> place_outputs_in_pixels(const QVector<OutputGeometry>& outputs);

}  // namespace folvane
