#pragma once
// The annotation canvas: shows one screenshot at a display zoom, owns its annotations and their
// undo history, turns mouse input into annotations, selects and edits them, and flattens the
// annotated image for export.
//
// The class is split over several files by concern:
//   canvas.cpp              state, zoom, coordinates, undo/redo, setters, export
//   canvas_selection.cpp    selection, hit testing, handles, move/resize drags, delete/nudge/duplicate
//   canvas_interaction.cpp  mouse press/move/release/double-click, constraints, cursors
//   canvas_text.cpp         the in-place text editor
//   canvas_paint.cpp        paintEvent, render_pixmap and the per-tool drawing entry points
//
// A drag is finished by the tool and the annotation it started with, whatever keys come in
// while the button is held:
//   - A shape being drawn (or a crop) keeps the tool of its press, which it carries as
//     current_ann->tool; a tool chosen during the drag becomes current at once (cursor, toolbar)
//     but counts only from the next press.
//   - A drag on an existing annotation (pending, move or handle) ends where it stands, as a
//     release there would, when the selection changes or the selected annotation is edited
//     from the keyboard (select, deselect, duplicate, delete, nudge, undo, redo); the moves
//     that follow until the release do nothing.

#include "canvas/annotation.h"
#include "canvas/flatten.h"
#include "canvas/geometry.h"
#include "canvas/stroke_outline_cache.h"
#include "canvas/text_outline_cache.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QPainter;
class QTextEdit;

namespace folvane {

// One state to go back to: the annotations (values; their point lists are shared copy-on-write
// with the live list until either side changes) and the next badge number.  Nothing else.
struct CanvasSnapshot {
    QList<Annotation> annotations;
    int next_number = 1;
};

// The kind of drag under way on an existing annotation.
enum class DragMode { None, Pending, Move, Handle };

// The grips of a selected annotation: both ends of an arrow or line, the four corners of a
// rectangle, ellipse or blur, and the bottom-right corner of a text (which scales its font).
enum class SelectionHandle { Start, End, TopLeft, TopRight, BottomLeft, BottomRight, TextResize };

// A selection handle: its position (image coordinates) and which one it is.
using Handle = std::pair<QPointF, SelectionHandle>;

class AnnotationCanvas : public QWidget {
    Q_OBJECT

public:
    static constexpr int kUndoLimit = 50;

    explicit AnnotationCanvas(const QPixmap& screenshot, double zoom = 1.0, QWidget* parent = nullptr);
    ~AnnotationCanvas() override;

    const QPixmap& screenshot() const { return screenshot_; }
    // z-order: index 0 lies lowest.
    const QList<Annotation>& annotations() const { return annotations_; }

    // ---- zoom ----
    double zoom() const { return zoom_; }
    void set_zoom(double factor);

    // ---- undo ----
    void undo();
    void redo();

    // ---- export ----
    bool copy_to_clipboard();
    // Writes the flattened image; returns false when it cannot be rendered or written.
    bool save_to_file(const QString& path, const QString& format = QStringLiteral("PNG"), int quality = -1);
    // The flattened image encoded in `format` with the writer's `quality` (-1: its default);
    // empty when it cannot be rendered or encoded.
    QByteArray render_to_bytes(const QString& format = QStringLiteral("PNG"), int quality = -1);
    // The flattened image, after committing an open text editor and clearing the selection; null
    // when it cannot be rendered.  Format_RGB32 for an opaque screenshot.  Fast enough for the
    // GUI thread; a QImage, so that its encoding may run on a worker.
    QImage render_to_image();
    // What render_to_image() flattens, taken the same way (an open text editor committed, the
    // selection cleared) for flatten() to draw later on any thread.  Cheap: values shared
    // copy-on-write with the canvas.
    ExportScene export_scene();
    bool has_active_text() const;

    // ---- selection and keyboard edits ----
    void select(int index);
    void deselect();
    void delete_selected();
    void nudge_selected(int dx, int dy);
    void duplicate_selected();

    // Whether paints may keep the scene between them (on by default); off, every paint draws
    // the screenshot and every annotation in the region again.  The pixels are the same.
    void set_scene_cache_enabled(bool enabled);

public slots:
    void set_tool(Tool tool);
    void set_color(const QColor& color);
    void set_width(int width);

signals:
    void annotation_added();
    void crop_applied(const QPixmap& image);
    void zoom_changed(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend struct CanvasTestAccess;  // tests/common/canvas_test_access.h

    // ---- state ----
    QPixmap screenshot_;
    QList<Annotation> annotations_;
    QList<CanvasSnapshot> undo_stack_;       // newest last, at most kUndoLimit
    QList<CanvasSnapshot> redo_stack_;       // newest last
    std::optional<Annotation> current_ann_;  // the shape being drawn
    Tool current_tool_ = Tool::Arrow;
    QColor current_color_ = kDefaultColor;
    int current_width_ = kWidthPresets[2];
    bool drawing_ = false;
    std::optional<QPointF> press_point_;  // where the shape being drawn was started: every constraint's anchor
    QPointer<QTextEdit> text_edit_;       // the live text editor; null when absent or already deleted
    std::optional<QPointF> text_image_pos_;
    int next_number_ = 1;
    double zoom_ = 1.0;
    int selected_idx_ = -1;
    DragMode drag_mode_ = DragMode::None;
    std::optional<SelectionHandle> active_handle_;
    std::optional<QPointF> drag_start_;
    std::optional<QList<QPointF>> drag_start_points_;
    std::optional<QPointF> drag_fixed_corner_;
    std::optional<int> drag_start_font_size_;
    std::optional<QRectF> drag_start_text_rect_;

    // ---- zoom and coordinates ----
    void apply_zoom_size();
    QPointF to_image(QPointF widget_point) const;
    QPointF to_widget(QPointF image_point) const;

    // ---- undo ----
    CanvasSnapshot snapshot() const;
    void save_undo();

    // ---- selection, hit testing, drags (canvas_selection.cpp) ----
    bool selection_valid() const { return selected_idx_ >= 0 && selected_idx_ < annotations_.size(); }
    double tolerance(const Annotation& a) const;  // max(width / 2 + 4, 8 / zoom)
    int hit_test(QPointF p) const;
    bool ann_contains(const Annotation& a, QPointF p) const;
    static QRectF text_bounding_rect(const Annotation& a);
    static QRectF ann_bounding_rect(const Annotation& a);
    static QList<Handle> get_handles(const Annotation& a);
    std::optional<SelectionHandle> handle_at(QPointF p, const Annotation& a) const;
    void prepare_move(QPointF p, int index);
    void start_handle_drag(QPointF p, SelectionHandle handle, const Annotation& a);
    void apply_move(QPointF p);
    void apply_handle_resize(QPointF p);
    // A move event while a drag is under way (pending, move or handle).
    void drag_move_event(QPointF p, Qt::KeyboardModifiers modifiers);
    // The left release that ends a drag; sets the hover cursor for p.
    void end_drag(QPointF p);
    // Forgets the drag on an existing annotation, leaving the annotation as the drag left it.
    void clear_drag_state();

    // ---- drawing interaction (canvas_interaction.cpp) ----
    void update_cursor();
    void update_hover_cursor(QPointF p);
    // The steps of a left press at image point p (also run by a double-click off any text).
    void press(QPointF p);

    // ---- text (canvas_text.cpp) ----
    QString text_style() const;
    void start_text(QPointF p, bool bold);
    void auto_resize_text();
    void finalize_text();
    void edit_text_annotation(int index, QPointF click);

    // ---- rendering, in image coordinates on any active painter (canvas_paint.cpp) ----
    QPixmap render_pixmap() const;
    // What render_pixmap() draws, as an image (null when the screenshot is empty).
    QImage render_image() const;
    // The screenshot's pixels as a QImage, shared with the pixmap; what blurs take their pixels from.
    const QImage& screenshot_image() const;
    // render.h's draw() with this canvas's screenshot and zoom.
    void draw(QPainter& painter, const Annotation& a) const;
    void draw_selection(QPainter& painter, const Annotation& a) const;

    // The screenshot and the committed annotations exactly as a paint at `scene_zoom_` shows
    // them, widget-sized and kept between paints (canvas_paint.cpp): a repaint copies its pixels
    // instead of drawing every annotation again.  `scene_valid_` is the part that is up to date
    // with `scene_annotations_`, the list it was drawn from; a paint compares that list with
    // `annotations_` and draws again only where annotations changed.
    bool scene_cache_enabled_ = true;
    // The pixels under scene_, kept when a zoom changes the widget's size and the new scene
    // fits in them: fresh memory costs a page fault per page on its first write.
    QImage scene_memory_;
    QImage scene_;  // borrows scene_memory_'s pixels
    QRegion scene_valid_;
    QList<Annotation> scene_annotations_;
    double scene_zoom_ = 0;
    qint64 scene_shot_key_ = 0;
    mutable QImage shot_image_;
    mutable qint64 shot_image_key_ = 0;
    // half_image() of the screenshot, made at the first paint below a zoom of one half, which
    // draws it instead of the screenshot; null for a screenshot it cannot halve.
    mutable QImage half_shot_;
    mutable qint64 half_shot_key_ = 0;
    const QImage& half_screenshot() const;
    mutable TextOutlineCache text_outlines_;
    mutable StrokeOutlineCache stroke_outlines_;
    // The screenshot, the annotations and their text outlines as they are now.
    ExportScene current_scene() const;
    bool scene_cache_usable() const;
    void update_scene(const QRegion& region);
    // A scene-sized RGB32 image in scene_memory_ (taken anew when it is too small).
    QImage scene_image(QSize size);
    // One committed annotation as draw() draws it, from the outlines kept between paints.
    void draw_kept(QPainter& painter, const Annotation& a) const;
    // The screenshot and the committed annotations that reach `region` (widget pixels), on a
    // painter without transform; sets the render hints and the zoom's scale.
    void draw_scene(QPainter& painter, const QRegion& region) const;
};

}  // namespace folvane
