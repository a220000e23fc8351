#pragma once
// Where an annotation is for the pointer: hit testing, its selection frame and its handles.
// Pure functions of an annotation in image coordinates; the zoom enters only where a distance
// must stay the same on screen (the hit tolerance and the handles' grip radius).

#include "canvas/annotation.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>

namespace folvane {

// The grips of a selected annotation: both ends of an arrow or line, the four corners of a
// rectangle, ellipse or blur, and the bottom-right corner of a text (which scales its font).
enum class SelectionHandle { Start, End, TopLeft, TopRight, BottomLeft, BottomRight, TextResize };

// A selection handle: its position (image coordinates) and which one it is.
using Handle = std::pair<QPointF, SelectionHandle>;

// The hit tolerance around `a`'s outline in image pixels: max(width / 2 + 4, 8 / zoom).
double hit_tolerance(const Annotation& a, double zoom);

// Whether p (image pixels) hits `a` at `zoom`: near the outline of a line, arrow, rectangle,
// ellipse or stroke, inside a blur, a badge or a text's frame.  A crop preview is never hit.
bool annotation_contains(const Annotation& a, QPointF p, double zoom);

// The topmost annotation of `annotations` (z-order, index 0 lowest) that p hits; -1 for none.
int hit_test(const QList<Annotation>& annotations, QPointF p, double zoom);

// The frame around a text's lines (4 pixels of margin); null for an empty text.
QRectF text_bounding_rect(const Annotation& a);

// The dashed selection frame of `a`; null for a crop preview or an annotation without its points.
QRectF annotation_bounding_rect(const Annotation& a);

// The handles of `a` (none for strokes, badges and crops).
QList<Handle> annotation_handles(const Annotation& a);

// The handle of `a` within kHandleHitRadius screen pixels of p, the first in
// annotation_handles() order; nothing when none is.
std::optional<SelectionHandle> handle_at(QPointF p, const Annotation& a, double zoom);

}  // namespace folvane
