#pragma once
// Pure geometry of the region selector: the rectangle spanned by a drag, its size label, the
// rectangle cut out of the full-resolution image and the parts of the overlay a selection
// paints over.  No widgets involved, so every rule can be tested on its own.

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QVector>

namespace folvane {

// Pen width of the selection border, in overlay units.
inline constexpr int kSelectionBorderWidth = 2;

// The rectangle spanned by the press position and the current position, both corners included.
// A drag in any direction between the same two points gives the same rectangle (a click is 1 x 1).
QRect selection_rect(QPoint origin, QPoint current);

// A rectangle over 5 x 5 overlay units is a selection; anything smaller cancels.
bool is_large_enough(const QRect& r);

// The rectangle in image pixels: each of x, y, width and height scaled and truncated on its own.
QRect source_rect(const QRect& r, double sx, double sy);

// The size label, "<w> × <h>" in image pixels (width and height truncated).
QString size_label_text(const QRect& r, double sx, double sy);

// The label box for a selection: text advance + 12 wide, line height + 6 high, 4 units right of
// the selection's left edge and 4 units above its top edge; where that would leave the top of the
// overlay (y < 0) the box moves inside the selection, 4 units below its top edge.
QRect label_box_rect(const QRect& r, int text_advance, int line_height);

// Where the label text starts: its baseline, 6 units in from the box's left edge and 5 units up
// from its bottom edge.
QPoint label_text_origin(const QRect& box);

// What a selection paints over the dimmed picture.  `rect` is the selection; `label` covers the
// label box and its text.  An empty `rect` means there is no selection.
struct SelectionFootprint {
    QRect rect;
    QRect label;
    friend bool operator==(const SelectionFootprint&, const SelectionFootprint&) = default;
};

// Everything the footprint may touch: the selection, its border on both sides and the label.
QRegion footprint_region(const SelectionFootprint& f);

// The part of the overlay whose pixels can differ between two selections: outside both
// footprints the dimmed picture shows either way, and inside both selections (away from borders
// and labels) the undimmed picture shows either way.  Everything else must be repainted.
QRegion changed_region(const SelectionFootprint& before, const SelectionFootprint& after);

// One overlay of a multi-screen selector: its screen's geometry in the desktop's logical layout
// (QScreen::geometry()), the monitor rectangle of the image it shows and its cell (image pixels
// per logical unit).
struct OverlayCells {
    QRect logical;
    QRect monitor;
    QSizeF cell;
};

// How the windowing system reports pointer positions beyond the overlay that got the press (a
// drag keeps sending its events there).
enum class PointerSpan {
    // X11: in that overlay's units continued straight on (native pixels over its screen's ratio),
    // which run on across the image as the overlay's own cells do.
    OverlayUnits,
    // Wayland: in the compositor's logical layout, from the overlay's screen's position; another
    // screen under the pointer has cells of its own (a scale-2 output's unit is 2 pixels).
    LogicalLayout,
};

// The image cell under `pos`, a position in overlay `i`'s units.  Inside that overlay: its cell
// there.  Beyond it: the cell of the overlay whose monitor (OverlayUnits) or screen
// (LogicalLayout) lies under the pointer, snapped to that overlay's cells; where none does, the
// pressed overlay's cells continued.  Always clamped into `image`.
QRectF cell_under(const QVector<OverlayCells>& overlays, int i, QPointF pos, QSize image, PointerSpan span);

}  // namespace folvane
