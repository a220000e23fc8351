#pragma once
// Helpers shared by the canvas tests: a canvas on a plain screenshot, shown on the offscreen
// platform, and mouse events with exact (fractional) positions and modifiers.

#include "canvas/canvas.h"
#include "common/canvas_setup.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QtTest>

#include <memory>

namespace folvane::test {

inline QPixmap plain_shot(int w, int h, const QColor& c = QColor(90, 90, 90)) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return QPixmap::fromImage(img);
}

inline std::unique_ptr<AnnotationCanvas> make_canvas(int w = 400, int h = 300, double zoom = 1.0) {
    auto c = std::make_unique<AnnotationCanvas>(plain_shot(w, h), zoom);
    c->show();
    return c;
}

// Mouse events go straight to the widget with positions in widget pixels.
inline void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                       Qt::KeyboardModifiers mods) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, QPointF pos, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    send_mouse(w, QEvent::MouseButtonPress, pos, b, b, mods);
}
inline void move(QWidget* w, QPointF pos, Qt::KeyboardModifiers mods = {}, Qt::MouseButtons held = Qt::LeftButton) {
    send_mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held, mods);
}
inline void release(QWidget* w, QPointF pos, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    send_mouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton, mods);
}
// Press, one move to the end (with the modifiers), release.
inline void drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}) {
    press(w, from);
    move(w, to, mods);
    release(w, to, Qt::LeftButton, mods);
}

}  // namespace folvane::test
