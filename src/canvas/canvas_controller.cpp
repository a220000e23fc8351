#include "canvas/canvas_controller.h"

#include "canvas/geometry.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace folvane {

namespace {
double dist(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }
}  // namespace

CanvasController::CanvasController(CanvasDocument& document, QObject* parent) : QObject(parent), document_(document) {}

// ---------------------------------------------------------------- tool, colour, width

void CanvasController::set_tool(Tool tool) {
    tool_ = tool;
    tool_cursor();
}

void CanvasController::set_color(const QColor& color) {
    color_ = color;
    if (document_.set_selected_color(color))
        repaint_all();
}

void CanvasController::set_width(int width) {
    const int previous = width_;
    width_ = width;
    if (width != previous && document_.set_selected_width(width))
        repaint_all();
}

// ---------------------------------------------------------------- cursor

void CanvasController::set_cursor(Qt::CursorShape shape) {
    if (shape == cursor_)
        return;
    cursor_ = shape;
    emit cursor_changed(shape);
}

void CanvasController::tool_cursor() { set_cursor(is_text_tool(tool_) ? Qt::IBeamCursor : Qt::CrossCursor); }

void CanvasController::hover_cursor(QPointF p) {
    if (document_.has_selection()) {
        if (const std::optional<SelectionHandle> h =
                handle_at(p, document_.annotations().at(document_.selected()), zoom_)) {
            switch (*h) {
            case SelectionHandle::TextResize:
            case SelectionHandle::TopLeft:
            case SelectionHandle::BottomRight:
                set_cursor(Qt::SizeFDiagCursor);
                return;
            case SelectionHandle::TopRight:
            case SelectionHandle::BottomLeft:
                set_cursor(Qt::SizeBDiagCursor);
                return;
            case SelectionHandle::Start:
            case SelectionHandle::End:
                set_cursor(Qt::SizeAllCursor);
                return;
            }
        }
    }
    if (hit_test(document_.annotations(), p, zoom_) >= 0) {
        set_cursor(Qt::SizeAllCursor);
        return;
    }
    tool_cursor();
}

// ---------------------------------------------------------------- pointer input

std::optional<TextEditRequest> CanvasController::press(QPointF p) {
    if (tool_ == Tool::Crop) {
        // A crop starts wherever the press is, over annotations and handles alike.
        deselect();
        press_point_ = p;
        shape_ = Annotation(Tool::Crop, color_, width_, {p, p});
        repaint_all();
        return std::nullopt;
    }
    if (document_.has_selection()) {
        if (const std::optional<SelectionHandle> h =
                handle_at(p, document_.annotations().at(document_.selected()), zoom_)) {
            start_handle_drag(p, *h);
            return std::nullopt;
        }
    }
    const int hit = hit_test(document_.annotations(), p, zoom_);
    if (hit >= 0) {
        // A press on an annotation never starts a new shape, whatever the tool.
        if (hit == document_.selected() && is_text_tool(document_.annotations().at(hit).tool))
            return edit_text(hit, p);
        select(hit);
        start_move(p, hit);
        return std::nullopt;
    }
    deselect();
    if (is_text_tool(tool_))
        return TextEditRequest{p, tool_ == Tool::TextBold, {}};
    if (tool_ == Tool::Number) {
        // Placed on the press; no drag follows.
        const int index = document_.add(Annotation(Tool::Number, color_, width_, {p}, {}, 24));
        emit annotation_added();
        select(index);
        return std::nullopt;
    }
    press_point_ = p;
    shape_ = Annotation(tool_, color_, width_, {p, p});
    repaint_all();
    return std::nullopt;
}

void CanvasController::move(QPointF p, Qt::KeyboardModifiers modifiers) {
    if (drag_mode_ != DragMode::None)
        drag_to(p, modifiers);
    else if (shape_)
        draw_to(p, modifiers);
    else
        hover_cursor(p);
}

void CanvasController::draw_to(QPointF p, Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    Annotation& a = *shape_;
    const QPointF start = press_point_.value_or(a.points.front());
    // The shape's own tool, not tool_: a tool chosen mid-drag waits for the next press.
    switch (a.tool) {
    case Tool::Pen:
    case Tool::Marker: {
        if (shift)
            p = constrain_straight(start, p);
        const QPointF q = a.points.back();
        a.points.append(p);
        // Only the newest segment, with room for the widest pen and its antialiasing.
        const double z = zoom_;
        const int pad = int(std::trunc((a.width * 4 + 10) * z)) + 2;
        const int x0 = int(std::trunc(std::min(q.x(), p.x()) * z)) - pad;
        const int y0 = int(std::trunc(std::min(q.y(), p.y()) * z)) - pad;
        const int x1 = int(std::trunc(std::max(q.x(), p.x()) * z)) + pad;
        const int y1 = int(std::trunc(std::max(q.y(), p.y()) * z)) + pad;
        emit repaint_needed(QRect(x0, y0, x1 - x0, y1 - y0));
        return;
    }
    case Tool::Arrow:
    case Tool::Line:
        a.points.back() = shift ? constrain_line(start, p) : p;
        break;
    case Tool::Rect:
    case Tool::Ellipse: {
        // A circle is the square's inscribed ellipse: both constrain to a square box.
        const QPointF e = shift ? constrain_square(start, p) : p;
        if (alt) {
            const auto [c0, c1] = draw_from_center(start, e);
            a.points = {c0, c1};
        } else {
            a.points = {start, e};
        }
        a.filled = ctrl;
        break;
    }
    case Tool::Blur:
    case Tool::Pixelate:
    case Tool::Redact:
    case Tool::Crop:
        a.points.back() = shift ? constrain_square(start, p) : p;
        break;
    case Tool::Text:
    case Tool::TextBold:
    case Tool::Number:
        a.points.back() = p;
        break;
    }
    repaint_all();
}

void CanvasController::release(QPointF p) {
    if (drag_mode_ != DragMode::None) {
        clear_drag();
        hover_cursor(p);
        repaint_all();
        return;
    }
    if (!shape_)
        return;
    const Annotation a = *shape_;
    shape_.reset();
    press_point_.reset();
    repaint_all();
    if (a.points.size() < 2)
        return;
    const QPointF s = a.points.front(), e = a.points.back();
    if (a.tool == Tool::Crop) {
        const QRect r = normalized_box(s, e).toRect();
        if (r.width() > 10 && r.height() > 10)
            emit crop_requested(r);
        return;
    }
    if (dist(s, e) > 3 || is_stroke_tool(a.tool)) {
        const int index = document_.add(a);
        emit annotation_added();
        select(index);
    }
}

std::optional<TextEditRequest> CanvasController::double_click(QPointF p) {
    const int hit = hit_test(document_.annotations(), p, zoom_);
    if (hit >= 0 && is_text_tool(document_.annotations().at(hit).tool))
        return edit_text(hit, p);
    // Anything else is a press: Qt sends press, release, double-click, release, so on empty
    // space with the badge tool the first press placed a badge that this one now hits.
    return press(p);
}

// ---------------------------------------------------------------- drags on annotations

void CanvasController::clear_drag() {
    drag_mode_ = DragMode::None;
    active_handle_.reset();
    drag_start_.reset();
    drag_start_points_.reset();
    drag_fixed_corner_.reset();
    drag_start_font_size_.reset();
    drag_start_text_rect_.reset();
}

void CanvasController::start_move(QPointF p, int index) {
    drag_mode_ = DragMode::Pending;
    drag_start_ = p;
    drag_start_points_ = document_.annotations().at(index).points;
}

void CanvasController::start_handle_drag(QPointF p, SelectionHandle handle) {
    const Annotation a = document_.annotations().at(document_.selected());
    document_.record_undo();
    drag_mode_ = DragMode::Handle;
    active_handle_ = handle;
    drag_start_ = p;
    drag_start_points_ = a.points;
    if (tool_kind(a.tool) == ToolKind::Box && a.points.size() >= 2) {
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

void CanvasController::drag_to(QPointF p, Qt::KeyboardModifiers modifiers) {
    if (drag_mode_ == DragMode::Pending) {
        if (!drag_start_ || dist(*drag_start_, p) <= kDragThreshold / zoom_)
            return;
        document_.record_undo();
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
        move_to(p);
        set_cursor(Qt::SizeAllCursor);
    } else if (drag_mode_ == DragMode::Handle) {
        reshape_to(p);
    }
}

void CanvasController::move_to(QPointF p) {
    if (!document_.has_selection() || !drag_start_points_ || !drag_start_)
        return;
    const QPointF d = p - *drag_start_;
    QList<QPointF> moved;
    moved.reserve(drag_start_points_->size());
    for (const QPointF& q : *drag_start_points_)
        moved.append(q + d);
    document_.set_points(document_.selected(), std::move(moved));
    repaint_all();
}

void CanvasController::reshape_to(QPointF p) {
    if (!document_.has_selection())
        return;
    const int index = document_.selected();
    const Annotation& a = document_.annotations().at(index);
    if (tool_kind(a.tool) == ToolKind::Segment && a.points.size() >= 2) {
        QList<QPointF> points = a.points;
        if (active_handle_ == SelectionHandle::Start)
            points.front() = p;
        else if (active_handle_ == SelectionHandle::End)
            points.back() = p;
        document_.set_points(index, std::move(points));
    } else if (tool_kind(a.tool) == ToolKind::Box && a.points.size() >= 2 && drag_fixed_corner_) {
        QList<QPointF> points = a.points;
        points.front() = p;
        points.back() = *drag_fixed_corner_;
        document_.set_points(index, std::move(points));
    } else if (active_handle_ == SelectionHandle::TextResize && is_text_tool(a.tool) && drag_start_text_rect_ &&
               drag_start_font_size_ && drag_start_ && drag_start_text_rect_->height() > 0) {
        const double dy = p.y() - drag_start_->y();
        const double scale = std::max(0.3, 1.0 + dy / drag_start_text_rect_->height());
        const double size = std::trunc(*drag_start_font_size_ * scale);
        document_.set_font_size(index, int(std::min(200.0, std::max(8.0, size))));
    }
    repaint_all();
}

// ---------------------------------------------------------------- keyboard edits

void CanvasController::select(int index) {
    // A drag belongs to the annotation it started on: a new selection ends it.
    clear_drag();
    document_.select(index);
    repaint_all();
}

void CanvasController::deselect() {
    document_.deselect();
    clear_drag();
    repaint_all();
}

void CanvasController::delete_selected() {
    if (document_.delete_selected()) {
        clear_drag();
        repaint_all();
    }
}

void CanvasController::nudge_selected(int dx, int dy) {
    // A move in progress would put the annotation back under the pointer at its next step.
    if (!document_.has_selection())
        return;
    clear_drag();
    document_.nudge_selected(dx, dy);
    repaint_all();
}

void CanvasController::duplicate_selected() {
    if (!document_.duplicate_selected())
        return;
    clear_drag();
    emit annotation_added();
    repaint_all();
}

void CanvasController::undo() {
    deselect();
    document_.undo();
    repaint_all();
}

void CanvasController::redo() {
    deselect();
    document_.redo();
    repaint_all();
}

// ---------------------------------------------------------------- text

bool CanvasController::commit_text(QPointF origin, const QString& text, bool bold) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const int size = text_size_for_width(width_);
    const QFontMetrics fm(text_font(size, bold));
    const QPointF baseline(origin.x() + 4, origin.y() + 4 + fm.ascent());
    document_.add(Annotation(bold ? Tool::TextBold : Tool::Text, color_, width_, {baseline}, trimmed, size));
    emit annotation_added();
    repaint_all();
    return true;
}

std::optional<TextEditRequest> CanvasController::edit_text(int index, QPointF click) {
    std::optional<Annotation> a = document_.take(index);
    if (!a)
        return std::nullopt;
    clear_drag();
    const bool bold = a->tool == Tool::TextBold;
    const QPointF base = a->points.isEmpty() ? click : a->points.front();
    const QFontMetrics fm(text_font(a->font_size, bold));
    color_ = a->color;
    width_ = a->width;
    repaint_all();
    return TextEditRequest{QPointF(base.x() - 4, base.y() - fm.ascent() - 4), bold, a->text};
}

}  // namespace folvane
