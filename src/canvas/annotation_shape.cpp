#include "canvas/annotation_shape.h"

#include "canvas/geometry.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace folvane {

namespace {

double dist(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Inside r, edges included (QRectF::contains also counts the edges, but says so nowhere loudly).
bool inside_inclusive(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() <= r.left() + r.width() && p.y() >= r.top() && p.y() <= r.top() + r.height();
}

bool is_box_tool(Tool tool) { return tool_kind(tool) == ToolKind::Box; }

// Whether `a` is inside a stroke's reach: t from any of its segments.
bool stroke_contains(const QList<QPointF>& pts, QPointF p, double t) {
    if (pts.size() < 2)
        return false;
    // A cheap reject first: a point farther than t from the stroke's bounds is near no segment.
    const QRectF reach = polyline_bounds(pts).adjusted(-t, -t, t, t);
    if (!inside_inclusive(reach, p))
        return false;
    const double t2 = t * t;
    for (qsizetype k = 1; k < pts.size(); ++k) {
        if (point_to_segment_dist_sq(p, pts[k - 1], pts[k]) < t2)
            return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- hit testing

double hit_tolerance(const Annotation& a, double zoom) { return std::max(a.width / 2.0 + 4.0, 8.0 / zoom); }

int hit_test(const QList<Annotation>& annotations, QPointF p, double zoom) {
    for (int i = int(annotations.size()) - 1; i >= 0; --i) {
        if (annotation_contains(annotations[i], p, zoom))
            return i;
    }
    return -1;
}

bool annotation_contains(const Annotation& a, QPointF p, double zoom) {
    const QList<QPointF>& pts = a.points;
    const double t = hit_tolerance(a, zoom);
    switch (a.tool) {
    case Tool::Arrow:
    case Tool::Line:
        return pts.size() >= 2 && point_to_segment_dist(p, pts.front(), pts.back()) < t + 4;
    case Tool::Rect:
        return pts.size() >= 2 && point_near_rect_edge(p, pts.front(), pts.back(), t);
    case Tool::Ellipse:
        return pts.size() >= 2 && point_near_ellipse_edge(p, pts.front(), pts.back(), t);
    case Tool::Pen:
    case Tool::Marker:
        return stroke_contains(pts, p, t);
    case Tool::Text:
    case Tool::TextBold: {
        if (pts.isEmpty() || a.text.isEmpty())
            return false;
        // The rows and the left edge need no text shaping; the widths only when p is within them.
        const QFontMetrics fm(annotation_font(a));
        const qsizetype rows = a.text.count(QLatin1Char('\n')) + 1;
        const QPointF o = pts.front();
        const double top = o.y() - fm.ascent() - 4;
        const double bottom = top + double(fm.lineSpacing()) * rows + 8;
        if (p.y() < top || p.y() > bottom || p.x() < o.x() - 4)
            return false;
        return inside_inclusive(text_bounding_rect(a), p);
    }
    case Tool::Number:
        return !pts.isEmpty() && dist(p, pts.front()) <= badge_radius(a) + 4;
    case Tool::Blur:
    case Tool::Pixelate:
    case Tool::Redact:
        return pts.size() >= 2 && inside_inclusive(normalized_box(pts.front(), pts.back()), p);
    case Tool::Crop:
        return false;  // a crop preview is never an annotation to select
    }
    return false;
}

// ---------------------------------------------------------------- rectangles and handles

QRectF text_bounding_rect(const Annotation& a) {
    if (a.text.isEmpty() || a.points.isEmpty())
        return QRectF();
    const QFontMetrics fm(annotation_font(a));
    const QStringList lines = text_lines(a.text);
    int w = 0;
    for (const QString& line : lines)
        w = std::max(w, fm.horizontalAdvance(line));
    const double h = double(fm.lineSpacing()) * std::max<qsizetype>(lines.size(), 1);
    const QPointF o = a.points.front();
    return QRectF(o.x() - 4, o.y() - fm.ascent() - 4, w + 8, h + 8);
}

QRectF annotation_bounding_rect(const Annotation& a) {
    const QList<QPointF>& pts = a.points;
    const double half = a.width / 2.0;
    switch (a.tool) {
    case Tool::Rect:
    case Tool::Ellipse:
    case Tool::Blur:
    case Tool::Pixelate:
    case Tool::Redact:
    case Tool::Pen:
    case Tool::Marker: {
        if (pts.size() < 2)
            return QRectF();
        const double g = half + kOutline + 2;
        const QRectF box = is_box_tool(a.tool) ? normalized_box(pts.front(), pts.back()) : polyline_bounds(pts);
        return box.adjusted(-g, -g, g, g);
    }
    case Tool::Arrow:
    case Tool::Line: {
        if (pts.size() < 2)
            return QRectF();
        const double g = half + kOutline + 8;
        return normalized_box(pts.front(), pts.back()).adjusted(-g, -g, g, g);
    }
    case Tool::Text:
    case Tool::TextBold:
        return text_bounding_rect(a);
    case Tool::Number: {
        if (pts.isEmpty())
            return QRectF();
        const double s = badge_radius(a) + kOutline + 2;
        const QPointF c = pts.front();
        return QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s);
    }
    case Tool::Crop:
        return QRectF();
    }
    return QRectF();
}

QList<Handle> annotation_handles(const Annotation& a) {
    const QList<QPointF>& pts = a.points;
    switch (a.tool) {
    case Tool::Arrow:
    case Tool::Line:
        if (pts.size() < 2)
            return {};
        return {{pts.front(), SelectionHandle::Start}, {pts.back(), SelectionHandle::End}};
    case Tool::Rect:
    case Tool::Ellipse:
    case Tool::Blur:
    case Tool::Pixelate:
    case Tool::Redact: {
        if (pts.size() < 2)
            return {};
        const QRectF b = normalized_box(pts.front(), pts.back());
        const double l = b.left(), t = b.top(), r = l + b.width(), bt = t + b.height();
        return {{QPointF(l, t), SelectionHandle::TopLeft},
                {QPointF(r, t), SelectionHandle::TopRight},
                {QPointF(l, bt), SelectionHandle::BottomLeft},
                {QPointF(r, bt), SelectionHandle::BottomRight}};
    }
    case Tool::Text:
    case Tool::TextBold: {
        const QRectF r = text_bounding_rect(a);
        if (r.isNull())
            return {};
        return {{QPointF(r.left() + r.width(), r.top() + r.height()), SelectionHandle::TextResize}};
    }
    case Tool::Pen:
    case Tool::Marker:
    case Tool::Number:
    case Tool::Crop:
        return {};
    }
    return {};
}

std::optional<SelectionHandle> handle_at(QPointF p, const Annotation& a, double zoom) {
    const double r = kHandleHitRadius / zoom;
    for (const Handle& h : annotation_handles(a)) {
        if (dist(p, h.first) <= r)
            return h.second;
    }
    return std::nullopt;
}

}  // namespace folvane
