#pragma once
// The canvas's state and helpers as the tests and benchmarks see them: AnnotationCanvas names
// this struct its friend.  CanvasTestAccess(c).selected_idx() is the canvas's selection index,
// CanvasTestAccess(c).hit_test(p) its hit test; the statics take no canvas.

#include "canvas/canvas.h"

#include <QPointer>
#include <QTextEdit>

#include <memory>
#include <optional>

namespace folvane {

struct CanvasTestAccess {
    AnnotationCanvas& c;

    explicit CanvasTestAccess(AnnotationCanvas& canvas) : c(canvas) {}
    explicit CanvasTestAccess(AnnotationCanvas* canvas) : c(*canvas) {}
    explicit CanvasTestAccess(const std::unique_ptr<AnnotationCanvas>& canvas) : c(*canvas) {}
    explicit CanvasTestAccess(const QPointer<AnnotationCanvas>& canvas) : c(*canvas) {}

    // ---- state ----
    QPixmap& screenshot() { return c.screenshot_; }
    QList<Annotation>& annotations() { return c.annotations_; }
    QList<CanvasSnapshot>& undo_stack() { return c.undo_stack_; }
    QList<CanvasSnapshot>& redo_stack() { return c.redo_stack_; }
    std::optional<Annotation>& current_ann() { return c.current_ann_; }
    Tool& current_tool() { return c.current_tool_; }
    QColor& current_color() { return c.current_color_; }
    int& current_width() { return c.current_width_; }
    bool& drawing() { return c.drawing_; }
    std::optional<QPointF>& press_point() { return c.press_point_; }
    QPointer<QTextEdit>& text_edit() { return c.text_edit_; }
    std::optional<QPointF>& text_image_pos() { return c.text_image_pos_; }
    int& next_number() { return c.next_number_; }
    int& selected_idx() { return c.selected_idx_; }
    DragMode& drag_mode() { return c.drag_mode_; }
    std::optional<SelectionHandle>& active_handle() { return c.active_handle_; }
    std::optional<QPointF>& drag_start() { return c.drag_start_; }
    std::optional<QList<QPointF>>& drag_start_points() { return c.drag_start_points_; }
    std::optional<QPointF>& drag_fixed_corner() { return c.drag_fixed_corner_; }
    std::optional<int>& drag_start_font_size() { return c.drag_start_font_size_; }
    std::optional<QRectF>& drag_start_text_rect() { return c.drag_start_text_rect_; }

    // ---- helpers ----
    QPointF to_image(QPointF p) const { return c.to_image(p); }
    QPointF to_widget(QPointF p) const { return c.to_widget(p); }
    CanvasSnapshot snapshot() const { return c.snapshot(); }
    void save_undo() { c.save_undo(); }
    double tolerance(const Annotation& a) const { return c.tolerance(a); }
    int hit_test(QPointF p) const { return c.hit_test(p); }
    bool ann_contains(const Annotation& a, QPointF p) const { return c.ann_contains(a, p); }
    std::optional<SelectionHandle> handle_at(QPointF p, const Annotation& a) const { return c.handle_at(p, a); }
    void apply_move(QPointF p) { c.apply_move(p); }
    void apply_handle_resize(QPointF p) { c.apply_handle_resize(p); }
    void update_hover_cursor(QPointF p) { c.update_hover_cursor(p); }
    void press(QPointF p) { c.press(p); }
    QString text_style() const { return c.text_style(); }
    void start_text(QPointF p, bool bold) { c.start_text(p, bold); }
    void auto_resize_text() { c.auto_resize_text(); }
    void finalize_text() { c.finalize_text(); }
    void edit_text_annotation(int index, QPointF click) { c.edit_text_annotation(index, click); }
    QPixmap render_pixmap() const { return c.render_pixmap(); }
    QImage render_image() const { return c.render_image(); }
    void draw(QPainter& painter, const Annotation& a) const { c.draw(painter, a); }
    void draw_selection(QPainter& painter, const Annotation& a) const { c.draw_selection(painter, a); }

    static QRectF text_bounding_rect(const Annotation& a) { return AnnotationCanvas::text_bounding_rect(a); }
    static QRectF ann_bounding_rect(const Annotation& a) { return AnnotationCanvas::ann_bounding_rect(a); }
    static QList<Handle> get_handles(const Annotation& a) { return AnnotationCanvas::get_handles(a); }
};

}  // namespace folvane
