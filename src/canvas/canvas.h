#pragma once
// The annotation canvas widget: shows one screenshot with its annotations at a display zoom and
// wires the parts that do the work:
//   CanvasDocument     the screenshot, the annotations, undo/redo, the selection (canvas_document.h)
//   CanvasController   mouse and key input to document edits (canvas_controller.h)
//   SceneCache         what paints keep between them, and the preview after a zoom (scene_cache.h)
// The widget itself sizes itself to the zoom and the screenshot (a crop and its undo change it), paints, hosts the
// in-place text editor (canvas_text.cpp) and exports the flattened image.
//
// After a zoom the first paint shows the previous scene scaled; a zero-time timer then builds
// the exact scene in slices of about a frame until it can be shown.

#include "canvas/annotation.h"
#include "canvas/canvas_controller.h"
#include "canvas/canvas_document.h"
#include "canvas/flatten.h"
#include "canvas/scene_cache.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace folvane {

class AnnotationCanvas : public QWidget {
    Q_OBJECT

public:
    static constexpr int kUndoLimit = CanvasDocument::kUndoLimit;

    explicit AnnotationCanvas(const QPixmap& screenshot, double zoom = 1.0, QWidget* parent = nullptr);
    ~AnnotationCanvas() override;

    CanvasDocument& document() { return document_; }
    const CanvasDocument& document() const { return document_; }
    CanvasController& controller() { return controller_; }
    const CanvasController& controller() const { return controller_; }

    const QPixmap& screenshot() const { return document_.screenshot(); }
    // z-order: index 0 lies lowest.
    const QList<Annotation>& annotations() const { return document_.annotations(); }

    // ---- zoom ----
    double zoom() const { return zoom_; }
    void set_zoom(double factor);
    // Image coordinates of a widget position and back.
    QPointF to_image(QPointF widget_point) const { return widget_point / zoom_; }
    QPointF to_widget(QPointF image_point) const { return image_point * zoom_; }

    // ---- undo ----
    // Both resize the canvas and emit screenshot_changed(false) when the step brings another
    // screenshot (a crop's).
    void undo();
    void redo();

    // ---- crop ----
    // Cuts the picture to `area` (image pixels) as one step of the undo history
    // (CanvasDocument::crop) after committing an open text; resizes itself to the cut at the
    // same zoom and emits screenshot_changed(true).  False, with nothing changed, when the area
    // lies outside the image.
    bool crop(const QRect& area);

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

    // ---- the in-place text editor ----
    bool has_active_text() const;
    // The open editor (null when none is open), for reading what it shows.
    QTextEdit* text_editor() const { return text_edit_; }
    // Opens the editor with its top-left corner at image point `origin`, after committing one
    // that is open; its font follows the current width and the zoom.
    void start_text(QPointF origin, bool bold);
    // Adds the open editor's text as an annotation (nothing for blank text) and closes it.
    void finalize_text();
    // Takes text annotation `index` back into an editor at its place, with its colour, width
    // and text (one undo step); nothing for an index out of range.
    void edit_text(int index, QPointF click);

    // ---- selection and keyboard edits ----
    void select(int index);
    void deselect();
    void delete_selected();
    void nudge_selected(int dx, int dy);
    void duplicate_selected();

    // Whether paints may keep the scene between them (on by default); off, every paint draws
    // the screenshot and every annotation in the region again.  The pixels are the same.
    void set_scene_cache_enabled(bool enabled);
    // Whether the view still shows the scaled preview of a new zoom.
    bool redraw_pending() const { return scene_.refining(); }

public slots:
    void set_tool(Tool tool);
    void set_color(const QColor& color);
    void set_width(int width);

signals:
    void annotation_added();
    // The screenshot was cut by a crop (true) or changed by undo or redo (false); the canvas
    // has already resized itself to it.
    void screenshot_changed(bool by_crop);
    void zoom_changed(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CanvasDocument document_;
    CanvasController controller_;
    SceneCache scene_;
    double zoom_ = 1.0;
    QTimer refine_timer_;

    QPointer<QTextEdit> text_edit_;  // the live text editor; null when absent or already deleted
    std::optional<QPointF> text_image_pos_;

    void apply_zoom_size();
    void on_repaint_needed(QRect area);
    void on_crop_requested(QRect area);
    // After an edit that may have changed the screenshot: resizes and tells when it did.
    void follow_screenshot(qint64 before, bool by_crop);
    void refine_step();
    void open_text_editor(const std::optional<TextEditRequest>& request);

    // ---- text (canvas_text.cpp) ----
    QString text_style() const;
    void auto_resize_text();
};

}  // namespace folvane
