#pragma once
// Mouse and key input on the canvas turned into edits of a CanvasDocument: drawing new shapes
// with the current tool, colour and width, selecting, moving and reshaping annotations by their
// handles, placing badges, asking for a crop and for the in-place text editor.  Positions are
// in image coordinates; the zoom only sets how far the pointer reaches (hit tolerance, handle
// radius, drag threshold) and the repaint rectangles, in widget pixels, that it asks for.
//
// A drag is finished by the tool and the annotation it started with, whatever keys come in
// while the button is held:
//   - A shape being drawn (or a crop) keeps the tool of its press, which it carries as
//     shape()->tool; a tool chosen during the drag becomes current at once (cursor, toolbar)
//     but counts only from the next press.
//   - A drag on an existing annotation (pending, move or handle) ends where it stands, as a
//     release there would, when the selection changes or the selected annotation is edited
//     from the keyboard through this class (select, deselect, duplicate, delete, nudge, undo,
//     redo); the moves that follow until the release do nothing.
//
// The text editor itself is the widget's: the controller says where one opens (TextEditRequest)
// and commits what it held (commit_text).  The widget commits an open editor before it hands
// on a press, a double-click, a tool change or a keyboard edit.

#include "canvas/annotation.h"
#include "canvas/annotation_shape.h"
#include "canvas/canvas_document.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>

#include <optional>

namespace folvane {

// The kind of drag under way on an existing annotation.
enum class DragMode { None, Pending, Move, Handle };

// Where the widget opens its text editor: the editor's top-left corner (image coordinates),
// the weight, and the text it starts with (empty for a new text).
struct TextEditRequest {
    QPointF origin;
    bool bold = false;
    QString text;
};

class CanvasController : public QObject {
    Q_OBJECT

public:
    explicit CanvasController(CanvasDocument& document, QObject* parent = nullptr);

    CanvasDocument& document() { return document_; }
    const CanvasDocument& document() const { return document_; }

    Tool tool() const { return tool_; }
    const QColor& color() const { return color_; }
    int width() const { return width_; }
    // A new tool counts from the next press.
    void set_tool(Tool tool);
    // Also restyles the selected annotation (one undo step when it changes).
    void set_color(const QColor& color);
    // Also restyles the selected annotation when the width differs from the current one.
    void set_width(int width);

    double zoom() const { return zoom_; }
    void set_zoom(double zoom) { zoom_ = zoom; }

    // The shape being drawn (or the crop preview): not yet in the document.
    const std::optional<Annotation>& shape() const { return shape_; }
    DragMode drag_mode() const { return drag_mode_; }
    std::optional<SelectionHandle> active_handle() const { return active_handle_; }
    // The cursor for where the pointer last was: a handle's resize arrows, the move cross over
    // an annotation, else the tool's (I-beam for text, cross otherwise).
    Qt::CursorShape cursor() const { return cursor_; }

    // ---- pointer input (left button), image coordinates ----
    // A press: on a handle of the selection, on an annotation, or on empty space with the tool.
    // Asks for a text editor with the text tools (or on the selected text).
    std::optional<TextEditRequest> press(QPointF p);
    void move(QPointF p, Qt::KeyboardModifiers modifiers);
    void release(QPointF p);
    // On a text: edit it; anything else is a press.
    std::optional<TextEditRequest> double_click(QPointF p);

    // ---- keyboard edits: each ends a drag on an existing annotation ----
    void select(int index);
    void deselect();
    void delete_selected();
    void nudge_selected(int dx, int dy);
    void duplicate_selected();
    void undo();
    void redo();

    // ---- text ----
    // Adds the text an editor opened at `origin` held, in the current colour and width: its
    // baseline lies 4 pixels in and one ascent down.  Nothing for blank text.  True when added.
    bool commit_text(QPointF origin, const QString& text, bool bold);
    // Takes text annotation `index` out of the document (one undo step) for the editor, with
    // its colour and width made current; nothing for an index out of range.
    std::optional<TextEditRequest> edit_text(int index, QPointF click);

signals:
    // Widget pixels to paint again; a null rectangle for the whole canvas.
    void repaint_needed(QRect area);
    void cursor_changed(Qt::CursorShape shape);
    // An annotation was drawn, placed, duplicated or committed.
    void annotation_added();
    // A crop was drawn over `area` (image pixels, not yet clipped to the image).
    void crop_requested(QRect area);

private:
    CanvasDocument& document_;
    Tool tool_ = Tool::Arrow;
    QColor color_ = kDefaultColor;
    int width_ = kWidthPresets[2];
    double zoom_ = 1.0;
    Qt::CursorShape cursor_ = Qt::CrossCursor;

    std::optional<Annotation> shape_;
    std::optional<QPointF> press_point_;  // where the shape was started: every constraint's anchor

    DragMode drag_mode_ = DragMode::None;
    std::optional<SelectionHandle> active_handle_;
    std::optional<QPointF> drag_start_;
    std::optional<QList<QPointF>> drag_start_points_;
    std::optional<QPointF> drag_fixed_corner_;
    std::optional<int> drag_start_font_size_;
    std::optional<QRectF> drag_start_text_rect_;

    void set_cursor(Qt::CursorShape shape);
    void tool_cursor();
    void hover_cursor(QPointF p);
    void repaint_all() { emit repaint_needed(QRect()); }
    void clear_drag();
    void start_move(QPointF p, int index);
    void start_handle_drag(QPointF p, SelectionHandle handle);
    void drag_to(QPointF p, Qt::KeyboardModifiers modifiers);
    void move_to(QPointF p);
    void reshape_to(QPointF p);
    void draw_to(QPointF p, Qt::KeyboardModifiers modifiers);
};

}  // namespace folvane
