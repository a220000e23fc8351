#pragma once
// What a scrolling capture needs from the desktop: one wheel step sent to the window under a
// point, and the pixels of a region.  One backend per way of doing both:
//   x11  XTest for the wheel (the pointer moves to the point, the wheel turns one notch down,
//        the pointer goes back where it was) and the MIT-SHM grab (scroll_backend_x11.cpp)
// Elsewhere (Wayland desktops) no backend exists and scroll_backend_availability() says why.
//
// Coordinates are the desktop image's pixels, as DesktopGrab and the region selector use them.
// A backend is used on one thread, the GUI thread: each call takes about a millisecond.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

namespace folvane {

class ScrollBackend {
public:
    virtual ~ScrollBackend() = default;

    // "x11", ...: for logs and tests.
    virtual QString name() const = 0;
    // Turns the wheel one notch down at `point`; "" when sent, else why not.
    virtual QString scroll_down(QPoint point) = 0;
    // The pixels of `region` now (Format_RGB32, owning its memory); null with `error` set when
    // the grab failed.
    virtual QImage grab(const QRect& region, QString* error) = 0;
    // Whether the user holds a mouse button down now (a click anywhere stops the capture).  The
    // backend's own wheel notches never count.
    virtual bool button_down() = 0;
};

// Whether this session can scroll and grab by itself: "" when it can, else a sentence for the
// user (shown as the disabled tray entry's tooltip).  Cheap: looks at the session only; the
// backend's own checks run in make_scroll_backend().  Needs a QGuiApplication.
QString scroll_backend_unavailable_reason();

// The backend for this session, or null with `reason` set.
std::unique_ptr<ScrollBackend> make_scroll_backend(QString* reason);

}  // namespace folvane
