/*
 * Paints annotations, the crop preview and the selection frame in image coordinates, and tells how
 * much area an annotation may touch. draw() picks the routine by tool. Strokes and text can be
 * turned into fillable paths first (stroke_outline, text_outline) and painted from those, so a
 * caller may keep the paths between paints. annotation_paint_rect repeats the sizes used by the
 * drawing routines: a wider pen, a larger arrow head or a bigger badge must be matched there.
 * Pens, brushes and fonts are not restored afterwards, so a routine sets what it needs itself.
 */
#include "canvas/render.h"

#include "canvas/geometry.h"
#include "canvas/redaction.h"
#include "platform/system_font.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace folvane {

namespace {

const QColor kWhite(255, 255, 255);

// Needs at least one point, because first() and last() on an empty list are invalid; callers check
// for two.
QRectF box_of(const Annotation& a) { return normalized_box(a.points.first(), a.points.last()); }

QPainterPath polyline_path(const QList<QPointF>& pts) {
    // Needs a non-empty list, which callers ensure by checking the number of points beforehand.
    QPainterPath path(pts.first());
    for (qsizetype i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i]);
    return path;
}

QPen stroke_pen(const QColor& c, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join = Qt::BevelJoin) {
    return QPen(QBrush(c), width, Qt::SolidLine, cap, join);
}

// Draws `shape` twice: a white pass `width` + 2 * OUTLINE wide, then the coloured pass.
template <class DrawShape>
void outlined(QPainter& p, const Annotation& a, Qt::PenCapStyle cap, Qt::PenJoinStyle join, DrawShape&& shape) {
    // Without this a brush left by an earlier annotation would fill the closed shapes. Pens are
    // centred on the path, so the white pass shows by kOutline on either side of the coloured one.
    p.setBrush(Qt::NoBrush);
    p.setPen(stroke_pen(kWhite, a.width + 2 * kOutline, cap, join));
    shape();
    p.setPen(stroke_pen(a.color, a.width, cap, join));
    shape();
}

void draw_box(QPainter& p, const Annotation& a, bool ellipse) {
    if (a.points.size() < 2)
        return;
    const QRectF box = box_of(a);
    const Qt::PenCapStyle cap = ellipse ? Qt::RoundCap : Qt::SquareCap;
    const Qt::PenJoinStyle join = ellipse ? Qt::RoundJoin : Qt::MiterJoin;
    auto shape = [&] {
        if (ellipse)
            p.drawEllipse(box);
        else
            p.drawRect(box);
    };
    if (!a.filled) {
        outlined(p, a, cap, join, shape);
        return;
    }
    // Both passes below fill the interior, so the two layers add up: each lets 75 / 255 of the
    // background through, together about 9 %, which makes the inside roughly 91 % opaque. Removing
    // the brush from one pass would make filled boxes visibly lighter.
    QColor fill = a.color;
    fill.setAlpha(180);
    p.setBrush(fill);
    p.setPen(stroke_pen(kWhite, 2 * kOutline, cap, join));
    shape();
    p.setBrush(fill);
    p.setPen(stroke_pen(a.color, a.width, cap, join));
    shape();
}

QColor marker_colour(QColor c) {
    // About 35 % opaque. draw_marker and stroke_outline both take the colour from here, so a
    // marker looks the same through either path.
    c.setAlpha(90);
    return c;
}

void draw_text_annotation(QPainter& p, const Annotation& a) {
    fill_text_outline(p, annotation_text_outline(a), a.color);
}

}  // namespace

// The minimum holds up to a width of 4: width 2 gives 22 rather than 10, width 6 gives 30. The
// head's width follows from the length, 14.3 and 19.5 for these two.
double arrow_head_length(int width) { return std::max(5.0 * width, 22.0); }
double arrow_head_width(int width) { return 0.65 * arrow_head_length(width); }

QRect blur_region(const Annotation& a, const QSize& image_size) {
    if (a.points.size() < 2)
        return {};
    // Rounds the edges to the nearest pixel, unlike redaction_region, which widens them. Empty
    // when the box lies outside the image.
    return box_of(a).toRect() & QRect(QPoint(0, 0), image_size);
}

void draw_line(QPainter& p, const Annotation& a) {
    if (a.points.size() < 2)
        return;
    const QLineF line(a.points.first(), a.points.last());
    outlined(p, a, Qt::RoundCap, Qt::BevelJoin, [&] { p.drawLine(line); });
}

void draw_arrow(QPainter& p, const Annotation& a) {
    if (a.points.size() < 2)
        return;
    const QPointF s = a.points.first();
    const QPointF e = a.points.last();
    const QPointF d = e - s;
    const double len = std::hypot(d.x(), d.y());
    // Too short to have a clear direction, and a length of zero would divide by zero below.
    // annotation_paint_rect uses the same limit.
    if (len < 3)
        return;
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    const double h = arrow_head_length(a.width);
    const double b = arrow_head_width(a.width);
    // u points along the arrow and n across it. From (0, 0) to (100, 0) at width 4 the head is 22
    // long and 14.3 wide: base is (78, 0) and the corners are (78, 7.15) and (78, -7.15). The
    // shaft ends at base, so its round cap does not stick out past the tip.
    const QPointF base = e - h * u;
    const QPolygonF head{e, base + (b / 2) * n, base - (b / 2) * n};
    const QLineF shaft(s, base);

    // Both white layers come before both coloured ones. Finishing the shaft first and then the
    // head would lay the head's white border across the coloured shaft.
    p.setBrush(Qt::NoBrush);
    p.setPen(stroke_pen(kWhite, a.width + 2 * kOutline, Qt::RoundCap));
    p.drawLine(shaft);
    p.setPen(QPen(kWhite, 1.5 * kOutline));
    p.setBrush(kWhite);
    p.drawPolygon(head);
    p.setBrush(Qt::NoBrush);
    p.setPen(stroke_pen(a.color, a.width, Qt::RoundCap));
    p.drawLine(shaft);
    p.setPen(Qt::NoPen);
    p.setBrush(a.color);
    p.drawPolygon(head);
}

void draw_rect(QPainter& p, const Annotation& a) { draw_box(p, a, false); }
void draw_ellipse(QPainter& p, const Annotation& a) { draw_box(p, a, true); }

void draw_pen(QPainter& p, const Annotation& a) {
    if (a.points.size() < 2)
        return;
    const QPainterPath path = polyline_path(a.points);
    outlined(p, a, Qt::RoundCap, Qt::RoundJoin, [&] { p.drawPath(path); });
}

void draw_marker(QPainter& p, const Annotation& a) {
    if (a.points.size() < 2)
        return;
    p.setBrush(Qt::NoBrush);
    // One path stroked as one shape: a stroke crossing itself does not deepen its colour.
    p.setPen(stroke_pen(marker_colour(a.color), 4.0 * a.width, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(polyline_path(a.points));
}

StrokeOutline stroke_outline(const Annotation& a) {
    if (!is_stroke_tool(a.tool) || a.points.size() < 2)
        return {};
    // Yields the same passes as draw_pen and draw_marker, in the same order, but as shapes to
    // fill. They are in image coordinates and so do not depend on the zoom; each pass keeps its
    // pen width because draw_stroke needs it to choose how to paint.
    const QPainterPath path = polyline_path(a.points);
    auto pass = [&](const QColor& colour, double width) {
        // The stroker QPainter uses for a pen of this width, cap and join.
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        return StrokeOutline::Pass{stroker.createStroke(path), colour, width};
    };
    StrokeOutline out;
    if (a.tool == Tool::Marker) {
        out.passes = {pass(marker_colour(a.color), 4.0 * a.width)};
    } else {
        out.passes = {pass(kWhite, a.width + 2 * kOutline), pass(a.color, a.width)};
    }
    return out;
}

void draw_stroke(QPainter& p, const Annotation& a, const StrokeOutline& outline, double zoom) {
    // `outline` must have been made by stroke_outline from this same `a`: the thick case paints
    // only the stored shape, the thin case goes back to the points of `a`. An empty outline draws
    // nothing, so the points are not read then.
    for (const StrokeOutline::Pass& pass : outline.passes) {
        // At a device width of one pixel or less the raster engine draws the pen with its
        // cosmetic stroker instead of filling the stroke's shape; a little margin keeps the
        // rounding of the scale on the safe side.
        if (pass.width * zoom > 1.01) {
            p.setPen(Qt::NoPen);
            p.setBrush(pass.colour);
            p.drawPath(pass.shape);
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(stroke_pen(pass.colour, pass.width, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(polyline_path(a.points));
        }
    }
}

TextOutline text_outline(const QPointF& position, const QFont& font, const QString& text) {
    const int spacing = QFontMetrics(font).lineSpacing();
    const QStringList lines = text_lines(text);
    TextOutline out;
    // `position` is the left end of the first baseline, not the top of the text. An empty line
    // adds no glyphs but still counts in i, so the lines after it keep their place: with a spacing
    // of 18 the third line sits 36 lower.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            out.glyphs.addText(QPointF(position.x(), position.y() + double(i) * spacing), font, lines[i]);
    }
    // Text made only of blanks ends here as well, since it adds no shapes to the path.
    if (out.glyphs.isEmpty())
        return {};
    QPainterPathStroker stroker;
    // The stroke is centred on the glyph edges, so the halo reaches 2 outwards; the 2 on the
    // inside are covered when the glyphs are filled.
    stroker.setWidth(4);
    stroker.setJoinStyle(Qt::RoundJoin);
    out.halo = stroker.createStroke(out.glyphs);
    return out;
}

TextOutline annotation_text_outline(const Annotation& a) {
    if (!is_text_tool(a.tool) || a.text.isEmpty() || a.points.isEmpty())
        return {};
    return text_outline(a.points.first(), annotation_font(a), a.text);
}

void fill_text_outline(QPainter& p, const TextOutline& outline, const QColor& colour) {
    if (outline.glyphs.isEmpty())
        return;
    p.setPen(Qt::NoPen);
    // The halo has to go first, as its inner half lies over the letters and would thin them if
    // painted last.
    p.setBrush(kWhite);
    p.drawPath(outline.halo);
    p.setBrush(colour);
    p.drawPath(outline.glyphs);
}

void render_text_with_outline(QPainter& p, const QPointF& position, const QFont& font, const QString& text,
                              const QColor& colour) {
    fill_text_outline(p, text_outline(position, font, text), colour);
}

void draw_text(QPainter& p, const Annotation& a) { draw_text_annotation(p, a); }
void draw_text_bold(QPainter& p, const Annotation& a) { draw_text_annotation(p, a); }

void draw_blur(QPainter& p, const Annotation& a, const QImage& screenshot) {
    const QRect region = blur_region(a, screenshot.size());
    // A region less than 4 pixels wide or high is left as it is.
    if (region.isEmpty() || region.width() < 4 || region.height() < 4)
        return;
    // Cutting the region out first keeps pixels beyond its edges from mixing into the blur.
    const QImage copy = screenshot.copy(region);
    if (copy.isNull())
        return;
    const int w = region.width();
    const int h = region.height();
    // The blur comes from shrinking to an eighth and stretching back: 80 x 40 becomes 10 x 5, so
    // fine detail is averaged away. The lower bound of 1 matters for sides under 8, where 5 / 8
    // would be 0 and leave no image to stretch.
    const QImage small =
        copy.scaled(std::max(1, w / 8), std::max(1, h / 8), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull())
        return;
    const QImage blurred = small.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (blurred.isNull())
        return;
    p.drawImage(region.topLeft(), blurred);
}

void draw_pixelate(QPainter& p, const Annotation& a, const QImage& screenshot) {
    const QRect region = redaction_region(a, screenshot.size());
    // An empty region needs no test of its own, because pixelated answers it with a null image.
    const QImage blocks = pixelated(screenshot, region, pixelate_block_size(a.width));
    if (blocks.isNull())
        return;
    // Smooth scaling would blend neighbouring blocks into a blur on screen.
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(region.topLeft(), blocks);
    // Puts the caller's setting back, so images painted later on this painter are scaled as
    // before.
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void draw_redact(QPainter& p, const Annotation& a, const QSize& image_size) {
    const QRect region = redaction_region(a, image_size);
    if (region.isEmpty())
        return;
    QColor fill = a.color;
    // Covers completely even when the annotation's colour is translucent, as redacted_base does,
    // and over the same region.
    fill.setAlpha(255);
    p.fillRect(QRectF(region), fill);
}

void draw_crop_preview(QPainter& p, const Annotation& a, const QSize& image_size, double zoom) {
    if (a.points.size() < 2)
        return;
    const QRectF r = box_of(a);
    const double width = image_size.width();
    const double height = image_size.height();

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    // The upper and lower bands span the full width, the side bands only the height of the box.
    // They do not overlap, which would show as darker corners because the black is translucent.
    p.drawRect(QRectF(0, 0, width, r.top()));
    p.drawRect(QRectF(0, r.bottom(), width, height - r.bottom()));
    p.drawRect(QRectF(0, r.top(), r.left(), r.height()));
    p.drawRect(QRectF(r.right(), r.top(), width - r.right(), r.height()));

    p.setPen(QPen(QBrush(kWhite), 2.0 / zoom, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);

    const QString label =
        QString::number(int(r.width())) + QStringLiteral(" \u00d7 ") + QString::number(int(r.height()));
    // Pixels, like annotation text (text_font), so the label is 9 pixels on screen everywhere.
    QFont font(system_font());
    // Zoom 0.5 asks for 18 image pixels. Beyond a zoom of 9 the quotient is cut to 0, which is no
    // valid pixel size, hence the lower bound.
    font.setPixelSize(std::max(1, int(9.0 / zoom)));
    p.setFont(font);
    // Reads the painter's current font, so it has to come after setFont.
    const QFontMetrics fm = p.fontMetrics();
    const int tw = fm.horizontalAdvance(label) + 12;
    const int th = fm.height() + 6;
    const int left = int(r.left());
    const int top = int(r.top());
    const int lx = left + 4;
    // The label sits above the box and moves inside when there is no room: with top = 10 and th =
    // 20, ly would be -14 and becomes 14.
    int ly = top - th - 4;
    if (ly < 0)
        ly = top + 4;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 180));
    p.drawRoundedRect(QRectF(lx, ly, tw, th), 3, 3);
    p.setPen(QPen(kWhite, 1));
    p.drawText(QPointF(lx + 6, ly + th - 5), label);
}

void draw_number(QPainter& p, const Annotation& a) {
    if (a.points.isEmpty())
        return;
    const QPointF c = a.points.first();
    const double r = badge_radius(a);
    // Half of this pen, 1.5, lies outside the radius; annotation_paint_rect counts it in.
    p.setPen(QPen(kWhite, 3));
    p.setBrush(a.color);
    p.drawEllipse(c, r, r);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    // The digits scale with the badge: a radius of 20 gives 17 pixels. The size must stay above
    // zero for Qt to accept it.
    font.setPixelSize(std::max(1, int(0.85 * r)));
    p.setFont(font);
    p.setPen(QPen(kWhite, 1));
    // Without Qt::TextDontClip: digits wider than the badge are cut at its square.
    p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter, QString::number(a.number));
}

void draw(QPainter& p, const Annotation& a, const QImage& screenshot, double zoom) {
    // Blur and pixelate read the pixels of `screenshot`, redact and crop just its size, and zoom
    // matters to the crop preview alone. There is no default, so a compiler that checks enum
    // switches can point out a tool added without a case.
    switch (a.tool) {
    case Tool::Arrow:
        return draw_arrow(p, a);
    case Tool::Line:
        return draw_line(p, a);
    case Tool::Rect:
        return draw_rect(p, a);
    case Tool::Ellipse:
        return draw_ellipse(p, a);
    case Tool::Pen:
        return draw_pen(p, a);
    case Tool::Marker:
        return draw_marker(p, a);
    case Tool::Text:
        return draw_text(p, a);
    case Tool::TextBold:
        return draw_text_bold(p, a);
    case Tool::Blur:
        return draw_blur(p, a, screenshot);
    case Tool::Pixelate:
        return draw_pixelate(p, a, screenshot);
    case Tool::Redact:
        return draw_redact(p, a, screenshot.size());
    case Tool::Crop:
        return draw_crop_preview(p, a, screenshot.size(), zoom);
    case Tool::Number:
        return draw_number(p, a);
    }
}

void draw_selection(QPainter& p, const QRectF& frame, const QList<QPointF>& handles, double zoom) {
    // A frame of zero size in both directions is skipped and only the handles are drawn; one that
    // is flat in a single direction still gets its line.
    if (!(frame.width() == 0 && frame.height() == 0)) {
        p.setPen(QPen(
            QBrush(QColor(kSelectionFrameColor.red(), kSelectionFrameColor.green(), kSelectionFrameColor.blue(), 140)),
            1.5 / zoom, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(frame);
    }
    // Handles and lines are divided by the zoom to keep their size on screen, so zoom must not be
    // zero.
    const double r = kHandleRadius / zoom;
    p.setPen(QPen(kSelectionFrameColor, 2.0 / zoom));
    p.setBrush(kWhite);
    for (const QPointF& h : handles)
        p.drawEllipse(h, r, r);
}

QRectF annotation_paint_rect(const Annotation& a, const QSize& image_size) {
    // Every pen is at most this wide; a full pen width of margin covers caps, miter corners
    // and antialiasing alike.
    const double stroke = a.width + 2.0 * kOutline + 2.0;
    switch (a.tool) {
    case Tool::Arrow: {
        if (a.points.size() < 2)
            return {};
        const QPointF s = a.points.first();
        const QPointF e = a.points.last();
        const QPointF d = e - s;
        const double len = std::hypot(d.x(), d.y());
        if (len < 3)
            return {};
        // The head's base may lie behind the tail; the head's corners are at most one head
        // length from the tip in any direction.
        const double h = arrow_head_length(a.width);
        // QRectF(s, e) has a negative width or height when the arrow points left or up, so it is
        // normalised before being united with the head.
        const QRectF ends = QRectF(s, e).normalized();
        const QRectF head(e.x() - h, e.y() - h, 2 * h, 2 * h);
        const double m = std::max(stroke, 1.5 * kOutline + 2.0);
        return ends.united(head).adjusted(-m, -m, m, m);
    }
    case Tool::Line:
    case Tool::Rect:
    case Tool::Ellipse:
        if (a.points.size() < 2)
            return {};
        return box_of(a).adjusted(-stroke, -stroke, stroke, stroke);
    case Tool::Pen:
    case Tool::Marker: {
        if (a.points.size() < 2)
            return {};
        double x0 = a.points.first().x(), x1 = x0, y0 = a.points.first().y(), y1 = y0;
        for (const QPointF& q : a.points) {
            x0 = std::min(x0, q.x());
            x1 = std::max(x1, q.x());
            y0 = std::min(y0, q.y());
            y1 = std::max(y1, q.y());
        }
        // A marker's pen is four times the annotation's width. At width 6 it is 24 wide and
        // reaches 12 past the points, within the margin of 26.
        const double m = (a.tool == Tool::Marker ? 4.0 * a.width : stroke) + 2.0;
        return QRectF(x0 - m, y0 - m, x1 - x0 + 2 * m, y1 - y0 + 2 * m);
    }
    case Tool::Text:
    case Tool::TextBold: {
        if (a.text.isEmpty() || a.points.isEmpty())
            return {};
        const QFontMetrics fm(annotation_font(a));
        const QStringList lines = text_lines(a.text);
        int advance = 0;
        for (const QString& line : lines)
            advance = std::max(advance, fm.horizontalAdvance(line));
        // Glyphs may overhang their advance and reach above the ascent (accents) or below the
        // descent; a margin of one font height on every side plus the halo holds them.
        const double m = fm.height() + 4.0;
        const QPointF b = a.points.first();
        // The annotation's point lies on the first baseline, so the text's top is one ascent above
        // it, matching the placement in text_outline.
        const double top = b.y() - fm.ascent();
        const double height = double(fm.lineSpacing()) * double(lines.size());
        return QRectF(b.x() - m, top - m, advance + 2 * m, height + 2 * m);
    }
    case Tool::Blur: {
        const QRect r = blur_region(a, image_size);
        if (r.isEmpty())
            return {};
        return QRectF(r).adjusted(-1, -1, 1, 1);
    }
    case Tool::Pixelate:
    case Tool::Redact: {
        const QRect r = redaction_region(a, image_size);
        if (r.isEmpty())
            return {};
        return QRectF(r).adjusted(-1, -1, 1, 1);
    }
    case Tool::Number: {
        if (a.points.isEmpty())
            return {};
        // The 1.5 is the outer half of the badge's white pen; the 2.0 is spare room for
        // antialiasing.
        const double r = badge_radius(a) + 1.5 + 2.0;
        const QPointF c = a.points.first();
        return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
    }
    case Tool::Crop:
        if (a.points.size() < 2)
            return {};
        // The preview darkens everything outside the crop box, so the area is the whole image and
        // not the box.
        return QRectF(QPointF(0, 0), QSizeF(image_size)).adjusted(-1, -1, 1, 1);
    }
    return {};
}

}  // namespace folvane
