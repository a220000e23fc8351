#pragma once
// Setting a canvas's document into a state and reading it back, through the public API:
// canvas_of() takes a canvas however a test holds it.

#include "canvas/annotation_shape.h"
#include "canvas/canvas.h"
#include "canvas/flatten.h"
#include "canvas/geometry.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <memory>

namespace folvane {

inline AnnotationCanvas& canvas_of(AnnotationCanvas& c) { return c; }
inline AnnotationCanvas& canvas_of(AnnotationCanvas* c) { return *c; }
inline AnnotationCanvas& canvas_of(const std::unique_ptr<AnnotationCanvas>& c) { return *c; }
inline AnnotationCanvas& canvas_of(const QPointer<AnnotationCanvas>& c) { return *c; }

// The document holding `annotations` with badges numbered from `next_number`, as if opened so.
inline void set_annotations(AnnotationCanvas& c, QList<Annotation> annotations, int next_number) {
    c.document().load(std::move(annotations), next_number);
}
inline void set_annotations(AnnotationCanvas& c, QList<Annotation> annotations) {
    set_annotations(c, std::move(annotations), c.document().next_number());
}
inline void append_annotation(AnnotationCanvas& c, const Annotation& a) {
    QList<Annotation> list = c.annotations();
    list.append(a);
    set_annotations(c, list);
}
inline void set_next_number(AnnotationCanvas& c, int next_number) {
    const int selected = c.document().selected();
    set_annotations(c, c.annotations(), next_number);
    c.document().select(selected);
}

// The screenshot with the annotations drawn over it, the selection and text editor left alone.
inline QImage flat_image(const AnnotationCanvas& c) {
    return flatten(ExportScene{c.screenshot().toImage(), c.annotations(), {}});
}

// A left press at image point p, as the widget receives it.
inline void press_at(AnnotationCanvas& c, QPointF p) {
    const QPointF w = c.to_widget(p);
    QMouseEvent e(QEvent::MouseButtonPress, w, c.mapToGlobal(w), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&c, &e);
}
// The pointer over image point p with no button held.
inline void hover(AnnotationCanvas& c, QPointF p) {
    const QPointF w = c.to_widget(p);
    QMouseEvent e(QEvent::MouseMove, w, c.mapToGlobal(w), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&c, &e);
}

}  // namespace folvane
