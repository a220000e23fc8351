#pragma once
// The annotated screenshot as a document: the screenshot, the annotations in z-order, the undo
// and redo history, the selection and the next badge number, with the edits the editor makes
// (add, move, reshape, restyle, delete, duplicate, nudge) as plain methods.  No widget and no
// painting: CanvasController turns input into these calls and AnnotationCanvas shows the result.
//
// A crop is an edit too: it cuts the screenshot and moves the annotations with it, and its undo
// step holds the screenshot it cut (a QPixmap shared copy-on-write, so steps stay cheap).
//
// Undo: every edit records its own undo step, except the reshapes a drag makes step by step
// (set_points, set_font_size), for which the drag records one step itself (record_undo).  An
// undo step holds the annotation list by value: its annotations (and their point lists) are
// shared copy-on-write with the live list until either side changes, so a step never sees a
// later edit, and fifty steps over long freehand strokes hold each stroke's points once.
//
// The selection is an index into annotations(); -1 is none.  An index out of range selects
// nothing that edits could reach (has_selection() is false).

#include "canvas/annotation.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointF>

#include <optional>

namespace folvane {

// One state to go back to: the annotations, the next badge number and the screenshot.
struct CanvasSnapshot {
    QList<Annotation> annotations;
    int next_number = 1;
    QPixmap screenshot;
};

class CanvasDocument {
public:
    static constexpr int kUndoLimit = 50;

    explicit CanvasDocument(QPixmap screenshot = QPixmap());

    const QPixmap& screenshot() const { return screenshot_; }
    // z-order: index 0 lies lowest.
    const QList<Annotation>& annotations() const { return annotations_; }
    // The number the next badge gets.
    int next_number() const { return next_number_; }

    // Sets the annotations and the badge number as a document opened in this state would have
    // them: no history, no selection.
    void load(QList<Annotation> annotations, int next_number = 1);

    // ---- selection ----
    int selected() const { return selected_; }
    bool has_selection() const { return selected_ >= 0 && selected_ < annotations_.size(); }
    void select(int index) { selected_ = index; }
    void deselect() { selected_ = -1; }

    // ---- history ----
    // Newest last; at most kUndoLimit undo steps.
    const QList<CanvasSnapshot>& undo_stack() const { return undo_stack_; }
    const QList<CanvasSnapshot>& redo_stack() const { return redo_stack_; }
    CanvasSnapshot snapshot() const { return CanvasSnapshot{annotations_, next_number_, screenshot_}; }
    // Records the state as it is now as an undo step and forgets what could be redone.
    void record_undo();
    // Both clear the selection; false when there is nothing to undo or redo.  Either may bring
    // back another screenshot (a crop's step).
    bool undo();
    bool redo();

    // ---- edits ----
    // Appends `a` (a badge takes the next number) with an undo step; returns its index.
    int add(Annotation a);
    // Appends each of `annotations` in order (badges take the next numbers) with one undo step for
    // them all; nothing, and no step, for none.
    void add_all(const QList<Annotation>& annotations);
    // Removes annotation `index` with an undo step and returns it, clearing the selection;
    // nothing for an index out of range.  For taking a text back into its editor.
    std::optional<Annotation> take(int index);
    // Reshapes annotation `index` without an undo step (a drag records its own).
    void set_points(int index, QList<QPointF> points);
    void set_font_size(int index, int font_size);

    // The selected annotation's colour; an undo step only when the colour differs.  False
    // without a selection or change.
    bool set_selected_color(const QColor& color);
    // The selected annotation's width (and a text's font size with it), with an undo step.
    bool set_selected_width(int width);
    // Removes the selection with an undo step; a badge gives its number back.
    bool delete_selected();
    bool nudge_selected(int dx, int dy);
    // Cuts the screenshot to `area` (image pixels, clipped to the image) with an undo step.  The
    // annotations stay editable: they move by the area's top-left, and those that draw nothing
    // inside it are dropped.  Clears the selection; badge numbering goes on.  False, with
    // nothing changed, when the clipped area is empty.
    bool crop(const QRect& area);
    // A copy of the selection 15 pixels down and right, selected, with an undo step; a badge's
    // copy takes the next number.
    bool duplicate_selected();

private:
    QPixmap screenshot_;
    QList<Annotation> annotations_;
    QList<CanvasSnapshot> undo_stack_;
    QList<CanvasSnapshot> redo_stack_;
    int next_number_ = 1;
    int selected_ = -1;

    void restore(CanvasSnapshot s);
};

}  // namespace folvane
