#pragma once
// Small helpers shared by the canvas tests: a canvas on a plain screenshot and mouse events
// with floating-point positions (QTest's helpers only take whole pixels).

#include "canvas/canvas.h"
#include "common/canvas_setup.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>

#include <memory>

namespace folvane::testutil {

inline QPixmap plain_screenshot(int w, int h, QColor c = QColor(40, 40, 40)) {
    QPixmap pm(w, h);
    pm.fill(c);
    return pm;
}

inline std::unique_ptr<AnnotationCanvas> make_canvas(int w = 400, int h = 300, double zoom = 1.0) {
    return std::make_unique<AnnotationCanvas>(plain_screenshot(w, h), zoom);
}

// Sends one mouse event at a widget position.
inline void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
                       Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Qt::MouseButtons buttons = button;
    if (type == QEvent::MouseButtonRelease)
        buttons = Qt::NoButton;
    if (type == QEvent::MouseMove)
        buttons = button;  // the button held during the move (Qt::NoButton for a hover)
    QMouseEvent ev(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
    QApplication::sendEvent(w, &ev);
}

inline void press(QWidget* w, QPointF pos, Qt::KeyboardModifiers m = Qt::NoModifier) {
    send_mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, m);
}
inline void move(QWidget* w, QPointF pos, Qt::KeyboardModifiers m = Qt::NoModifier) {
    send_mouse(w, QEvent::MouseMove, pos, Qt::LeftButton, m);
}
inline void release(QWidget* w, QPointF pos, Qt::KeyboardModifiers m = Qt::NoModifier) {
    send_mouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, m);
}
inline void drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers m = Qt::NoModifier) {
    press(w, from);
    move(w, to, m);
    release(w, to, m);
}

}  // namespace folvane::testutil
