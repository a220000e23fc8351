#pragma once
// Drawing of annotations.  Every function paints one annotation in image coordinates under
// whatever transform the painter carries, so the same code serves the zoomed canvas, the
// full-resolution flattening and the tests, which paint into plain QImages.  Nothing here needs
// the GUI thread: the screenshot comes as a QImage, so the export flattens on a worker.
//
// Each function sets the pen, brush and font that its own drawing calls rely on; none saves or
// restores the painter (a pixelate only turns smooth scaling off for its blocks and back), and
// none changes the composition mode (source-over throughout).
//
// `screenshot` below is what blurs and pixelates read: the redacted base of the screenshot
// (redaction.h) wherever pixelates or redacts lie among the annotations.

#include "canvas/annotation.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>

class QPainter;

namespace folvane {

// Arrow head length max(5 * width, 22) and base width 0.65 * length, in image pixels.
double arrow_head_length(int width);
double arrow_head_width(int width);

// The blurred region of a "blur": its normalised box rounded to whole pixels and clipped to the
// image.  Empty when the blur has fewer than two points.
QRect blur_region(const Annotation& a, const QSize& image_size);

void draw_arrow(QPainter& p, const Annotation& a);
void draw_line(QPainter& p, const Annotation& a);
void draw_rect(QPainter& p, const Annotation& a);
void draw_ellipse(QPainter& p, const Annotation& a);
void draw_pen(QPainter& p, const Annotation& a);
void draw_marker(QPainter& p, const Annotation& a);
void draw_text(QPainter& p, const Annotation& a);
void draw_text_bold(QPainter& p, const Annotation& a);
// The blur takes its pixels from the screenshot alone, never from what is painted so far.
void draw_blur(QPainter& p, const Annotation& a, const QImage& screenshot);
// The blocks of the area's average colours (redaction.h), their size from the width; they keep
// their sharp edges at every zoom.
void draw_pixelate(QPainter& p, const Annotation& a, const QImage& screenshot);
// An opaque box in the annotation's colour (its alpha ignored) over every pixel the box touches.
void draw_redact(QPainter& p, const Annotation& a, const QSize& image_size);
// The crop preview dims everything of the image outside the rectangle; the frame width and the
// label's font are divided by the zoom so they look the same on screen at every zoom.
void draw_crop_preview(QPainter& p, const Annotation& a, const QSize& image_size, double zoom);
void draw_number(QPainter& p, const Annotation& a);

// A possibly multi-line text as glyph outlines, and the white halo 2 units wide around them;
// `position` is the left end of the first line's baseline.  Both are in image coordinates, so
// one outline serves every zoom.  Empty when the text has no glyphs.
struct TextOutline {
    QPainterPath glyphs;
    QPainterPath halo;
};
TextOutline text_outline(const QPointF& position, const QFont& font, const QString& text);
// The outline of a text annotation; empty for any other kind.
TextOutline annotation_text_outline(const Annotation& a);
// The halo in white, then the glyphs in `colour`.
void fill_text_outline(QPainter& p, const TextOutline& outline, const QColor& colour);

// text_outline() filled at once.
void render_text_with_outline(QPainter& p, const QPointF& position, const QFont& font, const QString& text,
                              const QColor& colour);

// The pens of a pen or highlighter stroke as shapes to fill, in image coordinates: what QPainter
// makes of the stroke's polyline for each of its pens, lowest first (a pen stroke's white pass,
// then its colour; a highlighter's one translucent pass).  Making them costs about as much as
// filling them and does not depend on the zoom, so the canvas keeps them between paints.
// Empty for every other kind and for a stroke of fewer than two points.
struct StrokeOutline {
    struct Pass {
        QPainterPath shape;
        QColor colour;
        double width = 0;  // of the pen that made the shape, in image pixels
    };
    QList<Pass> passes;
};
StrokeOutline stroke_outline(const Annotation& a);
// Draws pen or highlighter stroke `a`, with `outline` made from it, under a painter scaled by
// `zoom`: the same pixels as draw_pen and draw_marker.  A pass whose pen is no wider than a
// device pixel is stroked as they do it, since QPainter draws such thin pens another way.
void draw_stroke(QPainter& p, const Annotation& a, const StrokeOutline& outline, double zoom);

// Calls the drawing function of the annotation's tool.
void draw(QPainter& p, const Annotation& a, const QImage& screenshot, double zoom);

// The selection overlay: the dashed frame (unless `frame` has zero width and height) and a
// handle dot at each position, sized in screen pixels through the zoom.
void draw_selection(QPainter& p, const QRectF& frame, const QList<QPointF>& handles, double zoom);

// A rectangle, in image coordinates, that holds every pixel `draw` can touch for `a`
// (antialiasing included).  Null when the annotation draws nothing; the whole image for a crop
// preview.  Painting uses it to leave out annotations that lie outside the region to repaint.
QRectF annotation_paint_rect(const Annotation& a, const QSize& image_size);

}  // namespace folvane
