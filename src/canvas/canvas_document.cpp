#include "canvas/canvas_document.h"

#include "canvas/render.h"

#include <algorithm>
#include <utility>

namespace folvane {

CanvasDocument::CanvasDocument(QPixmap screenshot) : screenshot_(std::move(screenshot)) {}

void CanvasDocument::load(QList<Annotation> annotations, int next_number) {
    annotations_ = std::move(annotations);
    next_number_ = next_number;
    undo_stack_.clear();
    redo_stack_.clear();
    selected_ = -1;
}

// ---------------------------------------------------------------- history

void CanvasDocument::record_undo() {
    undo_stack_.append(snapshot());
    while (undo_stack_.size() > kUndoLimit)
        undo_stack_.removeFirst();
    redo_stack_.clear();
}

void CanvasDocument::restore(CanvasSnapshot s) {
    annotations_ = std::move(s.annotations);
    next_number_ = s.next_number;
    screenshot_ = std::move(s.screenshot);
}

bool CanvasDocument::undo() {
    deselect();
    if (undo_stack_.isEmpty())
        return false;
    redo_stack_.append(snapshot());
    restore(undo_stack_.takeLast());
    return true;
}

bool CanvasDocument::redo() {
    deselect();
    if (redo_stack_.isEmpty())
        return false;
    undo_stack_.append(snapshot());
    restore(redo_stack_.takeLast());
    return true;
}

// ---------------------------------------------------------------- edits

int CanvasDocument::add(Annotation a) {
    record_undo();
    if (a.tool == Tool::Number)
        a.number = next_number_++;
    annotations_.append(std::move(a));
    return int(annotations_.size()) - 1;
}

void CanvasDocument::add_all(const QList<Annotation>& annotations) {
    if (annotations.isEmpty())
        return;
    record_undo();
    for (Annotation a : annotations) {
        if (a.tool == Tool::Number)
            a.number = next_number_++;
        annotations_.append(std::move(a));
    }
}

std::optional<Annotation> CanvasDocument::take(int index) {
    if (index < 0 || index >= annotations_.size())
        return std::nullopt;
    record_undo();
    deselect();
    return annotations_.takeAt(index);
}

void CanvasDocument::set_points(int index, QList<QPointF> points) {
    if (index >= 0 && index < annotations_.size())
        annotations_[index].points = std::move(points);
}

void CanvasDocument::set_font_size(int index, int font_size) {
    if (index >= 0 && index < annotations_.size())
        annotations_[index].font_size = font_size;
}

bool CanvasDocument::set_selected_color(const QColor& color) {
    if (!has_selection() || annotations_.at(selected_).color == color)
        return false;
    record_undo();
    annotations_[selected_].color = color;
    return true;
}

bool CanvasDocument::set_selected_width(int width) {
    if (!has_selection())
        return false;
    record_undo();
    Annotation& a = annotations_[selected_];
    a.width = width;
    if (is_text_tool(a.tool))
        a.font_size = text_size_for_width(width);
    return true;
}

bool CanvasDocument::delete_selected() {
    if (!has_selection())
        return false;
    record_undo();
    const bool was_badge = annotations_.at(selected_).tool == Tool::Number;
    annotations_.removeAt(selected_);
    if (was_badge)
        next_number_ = std::max(1, next_number_ - 1);
    deselect();
    return true;
}

bool CanvasDocument::nudge_selected(int dx, int dy) {
    if (!has_selection())
        return false;
    record_undo();
    for (QPointF& q : annotations_[selected_].points)
        q += QPointF(dx, dy);
    return true;
}

bool CanvasDocument::crop(const QRect& area) {
    const QRect r = area & screenshot_.rect();
    if (r.isEmpty())
        return false;
    QPixmap cut = screenshot_.copy(r);
    if (cut.isNull())
        return false;
    cut.setDevicePixelRatio(1.0);
    record_undo();
    const QPointF shift(-r.left(), -r.top());
    QList<Annotation> kept;
    for (Annotation a : std::as_const(annotations_)) {
        if (!annotation_paint_rect(a, screenshot_.size()).intersects(QRectF(r)))
            continue;
        for (QPointF& q : a.points)
            q += shift;
        kept.append(std::move(a));
    }
    annotations_ = std::move(kept);
    screenshot_ = std::move(cut);
    deselect();
    return true;
}

bool CanvasDocument::duplicate_selected() {
    if (!has_selection())
        return false;
    record_undo();
    Annotation copy = annotations_.at(selected_);
    for (QPointF& q : copy.points)
        q += QPointF(15, 15);
    if (copy.tool == Tool::Number)
        copy.number = next_number_++;
    annotations_.append(std::move(copy));
    selected_ = int(annotations_.size()) - 1;
    return true;
}

}  // namespace folvane
