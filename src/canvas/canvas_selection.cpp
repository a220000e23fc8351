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

void AnnotationCanvas::select(int index) {
    // A drag belongs to the annotation it started on: a new selection ends it.
    clear_drag_state();
    selected_idx_ = index;
    update();
}

void AnnotationCanvas::deselect() {
    selected_idx_ = -1;
    clear_drag_state();
    update();
}

void AnnotationCanvas::clear_drag_state() {
    drag_mode_ = DragMode::None;
    active_handle_.reset();
    drag_start_.reset();
    drag_start_points_.reset();
    drag_fixed_corner_.reset();
    drag_start_font_size_.reset();
    drag_start_text_rect_.reset();
}

// ---------------------------------------------------------------- hit testing

double AnnotationCanvas::tolerance(const Annotation& a) const { return std::max(a.width / 2.0 + 4.0, 8.0 / zoom_); }

int AnnotationCanvas::hit_test(QPointF p) const {
    for (int i = int(annotations_.size()) - 1; i >= 0; --i) {
        if (ann_contains(annotations_[i], p))
            return i;
    }
    return -1;
}

bool AnnotationCanvas::ann_contains(const Annotation& a, QPointF p) const {
    const QList<QPointF>& pts = a.points;
    const double t = tolerance(a);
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
        return pts.size() >= 2 && inside_inclusive(normalized_box(pts.front(), pts.back()), p);
    case Tool::Crop:
        return false;  // a crop preview is never an annotation to select
    }
    return false;
}

// ---------------------------------------------------------------- rectangles and handles

QRectF AnnotationCanvas::text_bounding_rect(const Annotation& a) {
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

QRectF AnnotationCanvas::ann_bounding_rect(const Annotation& a) {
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

QList<Handle> AnnotationCanvas::get_handles(const Annotation& a) {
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

std::optional<SelectionHandle> AnnotationCanvas::handle_at(QPointF p, const Annotation& a) const {
    const double r = kHandleHitRadius / zoom_;
    for (const Handle& h : get_handles(a)) {
        if (dist(p, h.first) <= r)
            return h.second;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- drags

void AnnotationCanvas::prepare_move(QPointF p, int index) {
    drag_mode_ = DragMode::Pending;
    drag_start_ = p;
    drag_start_points_ = annotations_.at(index).points;
}

void AnnotationCanvas::start_handle_drag(QPointF p, SelectionHandle handle, const Annotation& a_) {
    const Annotation a = a_;  // `a_` may live in `annotations`, which the undo step below shares
    save_undo();
    drag_mode_ = DragMode::Handle;
    active_handle_ = handle;
    drag_start_ = p;
    drag_start_points_ = a.points;
    if (is_box_tool(a.tool) && a.points.size() >= 2) {
        const QRectF b = normalized_box(a.points.front(), a.points.back());
        const double l = b.left(), t = b.top(), r = l + b.width(), bt = t + b.height();
        switch (handle) {
        case SelectionHandle::TopLeft:
            drag_fixed_corner_ = QPointF(r, bt);
            break;
        case SelectionHandle::TopRight:
            drag_fixed_corner_ = QPointF(l, bt);
            break;
        case SelectionHandle::BottomLeft:
            drag_fixed_corner_ = QPointF(r, t);
            break;
        case SelectionHandle::BottomRight:
            drag_fixed_corner_ = QPointF(l, t);
            break;
        case SelectionHandle::Start:
        case SelectionHandle::End:
        case SelectionHandle::TextResize:
            drag_fixed_corner_ = QPointF(l + b.width() / 2, t + b.height() / 2);
            break;
        }
    }
    if (handle == SelectionHandle::TextResize) {
        drag_start_font_size_ = a.font_size;
        drag_start_text_rect_ = text_bounding_rect(a);
    }
}

void AnnotationCanvas::apply_move(QPointF p) {
    if (selected_idx_ < 0 || !drag_start_points_ || !drag_start_ || !selection_valid())
        return;
    const QPointF d = p - *drag_start_;
    const QList<QPointF>& start = *drag_start_points_;
    QList<QPointF> moved;
    moved.reserve(start.size());
    for (const QPointF& q : start)
        moved.append(q + d);
    annotations_[selected_idx_].points = std::move(moved);
    update();
}

void AnnotationCanvas::apply_handle_resize(QPointF p) {
    if (selected_idx_ < 0 || !selection_valid())
        return;
    Annotation& a = annotations_[selected_idx_];
    if (tool_kind(a.tool) == ToolKind::Segment && a.points.size() >= 2) {
        if (active_handle_ == SelectionHandle::Start)
            a.points.front() = p;
        else if (active_handle_ == SelectionHandle::End)
            a.points.back() = p;
    } else if (is_box_tool(a.tool) && a.points.size() >= 2 && drag_fixed_corner_) {
        a.points.front() = p;
        a.points.back() = *drag_fixed_corner_;
    } else if (active_handle_ == SelectionHandle::TextResize && is_text_tool(a.tool) && drag_start_text_rect_ &&
               drag_start_font_size_ && drag_start_ && drag_start_text_rect_->height() > 0) {
        const double dy = p.y() - drag_start_->y();
        const double scale = std::max(0.3, 1.0 + dy / drag_start_text_rect_->height());
        const double size = std::trunc(*drag_start_font_size_ * scale);
        a.font_size = int(std::min(200.0, std::max(8.0, size)));
    }
    update();
}

void AnnotationCanvas::drag_move_event(QPointF p, Qt::KeyboardModifiers modifiers) {
    if (drag_mode_ == DragMode::Pending) {
        if (!drag_start_ || dist(*drag_start_, p) <= kDragThreshold / zoom_)
            return;
        save_undo();
        drag_mode_ = DragMode::Move;
    }
    if (drag_mode_ == DragMode::Move) {
        if ((modifiers & Qt::ShiftModifier) && drag_start_) {
            const QPointF s = *drag_start_;
            if (std::abs(p.x() - s.x()) >= std::abs(p.y() - s.y()))
                p = QPointF(p.x(), s.y());
            else
                p = QPointF(s.x(), p.y());
        }
        apply_move(p);
        setCursor(Qt::SizeAllCursor);
    } else if (drag_mode_ == DragMode::Handle) {
        apply_handle_resize(p);
    }
}

void AnnotationCanvas::end_drag(QPointF p) {
    clear_drag_state();
    update_hover_cursor(p);
    update();
}

// ---------------------------------------------------------------- keyboard edits

void AnnotationCanvas::delete_selected() {
    if (!selection_valid())
        return;
    save_undo();
    const bool was_badge = annotations_.at(selected_idx_).tool == Tool::Number;
    annotations_.removeAt(selected_idx_);
    if (was_badge)
        next_number_ = std::max(1, next_number_ - 1);
    deselect();
}

void AnnotationCanvas::nudge_selected(int dx, int dy) {
    if (!selection_valid())
        return;
    // A move in progress would put the annotation back under the pointer at its next step.
    clear_drag_state();
    save_undo();
    for (QPointF& q : annotations_[selected_idx_].points)
        q += QPointF(dx, dy);
    update();
}

void AnnotationCanvas::duplicate_selected() {
    if (!selection_valid())
        return;
    save_undo();
    Annotation copy = annotations_.at(selected_idx_);
    for (QPointF& q : copy.points)
        q += QPointF(15, 15);
    if (copy.tool == Tool::Number)
        copy.number = next_number_++;
    annotations_.append(std::move(copy));
    emit annotation_added();
    select(int(annotations_.size()) - 1);
    update();
}

}  // namespace folvane
