// Selection, hit testing, handles, and the move / reshape / delete / nudge / duplicate edits.

#include "canvas/canvas.h"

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

// ---------------------------------------------------------------- selection

void AnnotationCanvas::_select(int index) {
    // A drag belongs to the annotation it started on: a new selection ends it.
    clear_drag_state();
    _selected_idx = index;
    update();
}

void AnnotationCanvas::_deselect() {
    _selected_idx = -1;
    clear_drag_state();
    update();
}

void AnnotationCanvas::clear_drag_state() {
    _drag_mode = DragMode::None;
    _active_handle.reset();
    _drag_start.reset();
    _drag_start_points.reset();
    _drag_fixed_corner.reset();
    _drag_start_font_size.reset();
    _drag_start_text_rect.reset();
}

// ---------------------------------------------------------------- hit testing

double AnnotationCanvas::_tolerance(const Annotation& a) const { return std::max(a.width / 2.0 + 4.0, 8.0 / _zoom); }

int AnnotationCanvas::_hit_test(QPointF p) const {
    for (int i = int(annotations.size()) - 1; i >= 0; --i) {
        if (_ann_contains(annotations[i], p))
            return i;
    }
    return -1;
}

bool AnnotationCanvas::_ann_contains(const Annotation& a, QPointF p) const {
    const QList<QPointF>& pts = a.points;
    const double t = _tolerance(a);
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
        return inside_inclusive(_text_bounding_rect(a), p);
    }
    case Tool::Number:
        return !pts.isEmpty() && dist(p, pts.front()) <= badge_radius(a) + 4;
    case Tool::Blur:
        return pts.size() >= 2 && inside_inclusive(normalized_box(pts.front(), pts.back()), p);
    case Tool::Crop:
        return false;  // a crop preview is never an annotation to select
    }
    return false;
}

// ---------------------------------------------------------------- rectangles and handles

QRectF AnnotationCanvas::_text_bounding_rect(const Annotation& a) {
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

QRectF AnnotationCanvas::_ann_bounding_rect(const Annotation& a) {
    const QList<QPointF>& pts = a.points;
    const double half = a.width / 2.0;
    switch (a.tool) {
    case Tool::Rect:
    case Tool::Ellipse:
    case Tool::Blur:
    case Tool::Pen:
    case Tool::Marker: {
        if (pts.size() < 2)
            return QRectF();
        const double g = half + OUTLINE + 2;
        const QRectF box = is_box_tool(a.tool) ? normalized_box(pts.front(), pts.back()) : polyline_bounds(pts);
        return box.adjusted(-g, -g, g, g);
    }
    case Tool::Arrow:
    case Tool::Line: {
        if (pts.size() < 2)
            return QRectF();
        const double g = half + OUTLINE + 8;
        return normalized_box(pts.front(), pts.back()).adjusted(-g, -g, g, g);
    }
    case Tool::Text:
    case Tool::TextBold:
        return _text_bounding_rect(a);
    case Tool::Number: {
        if (pts.isEmpty())
            return QRectF();
        const double s = badge_radius(a) + OUTLINE + 2;
        const QPointF c = pts.front();
        return QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s);
    }
    case Tool::Crop:
        return QRectF();
    }
    return QRectF();
}

QList<Handle> AnnotationCanvas::_get_handles(const Annotation& a) {
    const QList<QPointF>& pts = a.points;
    switch (a.tool) {
    case Tool::Arrow:
    case Tool::Line:
        if (pts.size() < 2)
            return {};
        return {{pts.front(), SelectionHandle::Start}, {pts.back(), SelectionHandle::End}};
    case Tool::Rect:
    case Tool::Ellipse:
    case Tool::Blur: {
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
        const QRectF r = _text_bounding_rect(a);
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

std::optional<SelectionHandle> AnnotationCanvas::_handle_at(QPointF p, const Annotation& a) const {
    const double r = HANDLE_HIT_RADIUS / _zoom;
    for (const Handle& h : _get_handles(a)) {
        if (dist(p, h.first) <= r)
            return h.second;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- drags

void AnnotationCanvas::_prepare_move(QPointF p, int index) {
    _drag_mode = DragMode::Pending;
    _drag_start = p;
    _drag_start_points = annotations.at(index).points;
}

void AnnotationCanvas::_start_handle_drag(QPointF p, SelectionHandle handle, const Annotation& a_) {
    const Annotation a = a_;  // `a_` may live in `annotations`, which the undo step below shares
    _save_undo();
    _drag_mode = DragMode::Handle;
    _active_handle = handle;
    _drag_start = p;
    _drag_start_points = a.points;
    if (is_box_tool(a.tool) && a.points.size() >= 2) {
        const QRectF b = normalized_box(a.points.front(), a.points.back());
        const double l = b.left(), t = b.top(), r = l + b.width(), bt = t + b.height();
        switch (handle) {
        case SelectionHandle::TopLeft:
            _drag_fixed_corner = QPointF(r, bt);
            break;
        case SelectionHandle::TopRight:
            _drag_fixed_corner = QPointF(l, bt);
            break;
        case SelectionHandle::BottomLeft:
            _drag_fixed_corner = QPointF(r, t);
            break;
        case SelectionHandle::BottomRight:
            _drag_fixed_corner = QPointF(l, t);
            break;
        case SelectionHandle::Start:
        case SelectionHandle::End:
        case SelectionHandle::TextResize:
            _drag_fixed_corner = QPointF(l + b.width() / 2, t + b.height() / 2);
            break;
        }
    }
    if (handle == SelectionHandle::TextResize) {
        _drag_start_font_size = a.font_size;
        _drag_start_text_rect = _text_bounding_rect(a);
    }
}

void AnnotationCanvas::_apply_move(QPointF p) {
    if (_selected_idx < 0 || !_drag_start_points || !_drag_start || !_selection_valid())
        return;
    const QPointF d = p - *_drag_start;
    const QList<QPointF>& start = *_drag_start_points;
    QList<QPointF> moved;
    moved.reserve(start.size());
    for (const QPointF& q : start)
        moved.append(q + d);
    annotations[_selected_idx].points = std::move(moved);
    update();
}

void AnnotationCanvas::_apply_handle_resize(QPointF p) {
    if (_selected_idx < 0 || !_selection_valid())
        return;
    Annotation& a = annotations[_selected_idx];
    if (tool_kind(a.tool) == ToolKind::Segment && a.points.size() >= 2) {
        if (_active_handle == SelectionHandle::Start)
            a.points.front() = p;
        else if (_active_handle == SelectionHandle::End)
            a.points.back() = p;
    } else if (is_box_tool(a.tool) && a.points.size() >= 2 && _drag_fixed_corner) {
        a.points.front() = p;
        a.points.back() = *_drag_fixed_corner;
    } else if (_active_handle == SelectionHandle::TextResize && is_text_tool(a.tool) && _drag_start_text_rect &&
               _drag_start_font_size && _drag_start && _drag_start_text_rect->height() > 0) {
        const double dy = p.y() - _drag_start->y();
        const double scale = std::max(0.3, 1.0 + dy / _drag_start_text_rect->height());
        const double size = std::trunc(*_drag_start_font_size * scale);
        a.font_size = int(std::min(200.0, std::max(8.0, size)));
    }
    update();
}

void AnnotationCanvas::_drag_move_event(QPointF p, Qt::KeyboardModifiers modifiers) {
    if (_drag_mode == DragMode::Pending) {
        if (!_drag_start || dist(*_drag_start, p) <= DRAG_THRESHOLD / _zoom)
            return;
        _save_undo();
        _drag_mode = DragMode::Move;
    }
    if (_drag_mode == DragMode::Move) {
        if ((modifiers & Qt::ShiftModifier) && _drag_start) {
            const QPointF s = *_drag_start;
            if (std::abs(p.x() - s.x()) >= std::abs(p.y() - s.y()))
                p = QPointF(p.x(), s.y());
            else
                p = QPointF(s.x(), p.y());
        }
        _apply_move(p);
        setCursor(Qt::SizeAllCursor);
    } else if (_drag_mode == DragMode::Handle) {
        _apply_handle_resize(p);
    }
}

void AnnotationCanvas::_end_drag(QPointF p) {
    clear_drag_state();
    _update_hover_cursor(p);
    update();
}

// ---------------------------------------------------------------- keyboard edits

void AnnotationCanvas::delete_selected() {
    if (!_selection_valid())
        return;
    _save_undo();
    const bool was_badge = annotations.at(_selected_idx).tool == Tool::Number;
    annotations.removeAt(_selected_idx);
    if (was_badge)
        _next_number = std::max(1, _next_number - 1);
    _deselect();
}

void AnnotationCanvas::nudge_selected(int dx, int dy) {
    if (!_selection_valid())
        return;
    // A move in progress would put the annotation back under the pointer at its next step.
    clear_drag_state();
    _save_undo();
    for (QPointF& q : annotations[_selected_idx].points)
        q += QPointF(dx, dy);
    update();
}

void AnnotationCanvas::duplicate_selected() {
    if (!_selection_valid())
        return;
    _save_undo();
    Annotation copy = annotations.at(_selected_idx);
    for (QPointF& q : copy.points)
        q += QPointF(15, 15);
    if (copy.tool == Tool::Number)
        copy.number = _next_number++;
    annotations.append(std::move(copy));
    emit annotation_added();
    _select(int(annotations.size()) - 1);
    update();
}

}  // namespace folvane
