// Mouse handling: drawing new shapes, dispatching presses on annotations and handles to the
// selection code, cropping, badges, and the cursor.

#include "canvas/canvas.h"

#include "base/logging.h"

#include <QMouseEvent>

#include <cmath>

namespace folvane {

void AnnotationCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    guarded(lcCanvas(), "mousePressEvent error", [&] { press(to_image(event->position())); });
}

void AnnotationCanvas::press(QPointF p) {
    finalize_text();
    if (current_tool_ == Tool::Crop) {
        // A crop starts wherever the press is, over annotations and handles alike.
        deselect();
        drawing_ = true;
        press_point_ = p;
        current_ann_ = Annotation(Tool::Crop, current_color_, current_width_, {p, p});
        update();
        return;
    }
    if (selection_valid()) {
        if (const std::optional<SelectionHandle> h = handle_at(p, annotations_.at(selected_idx_))) {
            start_handle_drag(p, *h, annotations_.at(selected_idx_));
            return;
        }
    }
    const int hit = hit_test(p);
    if (hit >= 0) {
        // A press on an annotation never starts a new shape, whatever the tool.
        if (hit == selected_idx_ && is_text_tool(annotations_.at(hit).tool)) {
            edit_text_annotation(hit, p);
            return;
        }
        select(hit);
        prepare_move(p, hit);
        return;
    }
    deselect();
    if (is_text_tool(current_tool_)) {
        start_text(p, current_tool_ == Tool::TextBold);
        return;
    }
    if (current_tool_ == Tool::Number) {
        // Placed on the press; no drag follows.
        Annotation badge(Tool::Number, current_color_, current_width_, {p}, {}, 24, next_number_);
        save_undo();
        annotations_.append(badge);
        next_number_ += 1;
        emit annotation_added();
        select(int(annotations_.size()) - 1);
        update();
        return;
    }
    drawing_ = true;
    press_point_ = p;
    current_ann_ = Annotation(current_tool_, current_color_, current_width_, {p, p});
    update();
}

void AnnotationCanvas::mouseMoveEvent(QMouseEvent* event) {
    guarded(lcCanvas(), "mouseMoveEvent error", [&] {
        QPointF p = to_image(event->position());
        const Qt::KeyboardModifiers mods = event->modifiers();
        const bool shift = mods & Qt::ShiftModifier;
        const bool alt = mods & Qt::AltModifier;
        const bool ctrl = mods & Qt::ControlModifier;
        if (drag_mode_ != DragMode::None) {
            drag_move_event(p, mods);
            return;
        }
        if (drawing_ && current_ann_) {
            Annotation& a = *current_ann_;
            // The shape's own tool, not current_tool: a tool chosen mid-drag waits for the next press.
            const Tool tool = a.tool;
            const QPointF start = press_point_.value_or(a.points.front());
            switch (tool) {
            case Tool::Pen:
            case Tool::Marker: {
                if (shift)
                    p = constrain_straight(start, p);
                const QPointF q = a.points.back();
                a.points.append(p);
                const double z = zoom_;
                const int pad = int(std::trunc((a.width * 4 + 10) * z)) + 2;
                const int x0 = int(std::trunc(std::min(q.x(), p.x()) * z)) - pad;
                const int y0 = int(std::trunc(std::min(q.y(), p.y()) * z)) - pad;
                const int x1 = int(std::trunc(std::max(q.x(), p.x()) * z)) + pad;
                const int y1 = int(std::trunc(std::max(q.y(), p.y()) * z)) + pad;
                update(QRect(x0, y0, x1 - x0, y1 - y0));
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
            case Tool::Crop:
                a.points.back() = shift ? constrain_square(start, p) : p;
                break;
            case Tool::Text:
            case Tool::TextBold:
            case Tool::Number:
                a.points.back() = p;
                break;
            }
            update();
            return;
        }
        update_hover_cursor(p);
    });
}

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    guarded(lcCanvas(), "mouseReleaseEvent error", [&] {
        const QPointF p = to_image(event->position());
        if (drag_mode_ != DragMode::None) {
            end_drag(p);
            return;
        }
        if (!drawing_ || !current_ann_)
            return;
        drawing_ = false;
        Annotation a = *current_ann_;
        if (a.points.size() < 2) {
            current_ann_.reset();
            update();
            return;
        }
        const QPointF s = a.points.front(), e = a.points.back();
        const double dist = std::hypot(e.x() - s.x(), e.y() - s.y());
        if (a.tool == Tool::Crop) {
            const QRect r = normalized_box(s, e).toRect();
            if (r.width() > 10 && r.height() > 10) {
                const QPixmap flat = render_pixmap();
                const QRect clipped = r.intersected(flat.rect());
                if (!flat.isNull() && !clipped.isEmpty())
                    emit crop_applied(flat.copy(clipped));
            }
            current_ann_.reset();
            update();
            return;
        }
        if (dist > 3 || is_stroke_tool(a.tool)) {
            save_undo();
            annotations_.append(a);
            emit annotation_added();
            select(int(annotations_.size()) - 1);
        }
        current_ann_.reset();
        update();
    });
}

void AnnotationCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    guarded(lcCanvas(), "mouseDoubleClickEvent error", [&] {
        const QPointF p = to_image(event->position());
        const int hit = hit_test(p);
        if (hit >= 0 && is_text_tool(annotations_.at(hit).tool)) {
            edit_text_annotation(hit, p);
            return;
        }
        // Anything else is a press: Qt sends press, release, double-click, release, so on empty
        // space with the badge tool the first press placed a badge that this one now hits.
        press(p);
    });
}

void AnnotationCanvas::update_cursor() { setCursor(is_text_tool(current_tool_) ? Qt::IBeamCursor : Qt::CrossCursor); }

void AnnotationCanvas::update_hover_cursor(QPointF p) {
    if (selection_valid()) {
        if (const std::optional<SelectionHandle> h = handle_at(p, annotations_.at(selected_idx_))) {
            switch (*h) {
            case SelectionHandle::TextResize:
            case SelectionHandle::TopLeft:
            case SelectionHandle::BottomRight:
                setCursor(Qt::SizeFDiagCursor);
                return;
            case SelectionHandle::TopRight:
            case SelectionHandle::BottomLeft:
                setCursor(Qt::SizeBDiagCursor);
                return;
            case SelectionHandle::Start:
            case SelectionHandle::End:
                setCursor(Qt::SizeAllCursor);
                return;
            }
        }
    }
    if (hit_test(p) >= 0) {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    update_cursor();
}

}  // namespace folvane
