#pragma once
// Scrolling on X11: XTest sends the wheel notch (button 5) at a point, with the pointer moved
// there first and put back after, on a connection of the backend's own; MIT-SHM grabs the
// region (capture_backend_x11.h).  XTest events reach the window under the point like the
// user's own, whatever has the keyboard grabbed.

#include "capture/scroll_backend.h"

#include <memory>

struct xcb_connection_t;

namespace folvane {

class X11ShmCaptureBackend;

class X11ScrollBackend final : public ScrollBackend {
public:
    X11ScrollBackend();
    ~X11ScrollBackend() override;
    X11ScrollBackend(const X11ScrollBackend&) = delete;
    X11ScrollBackend& operator=(const X11ScrollBackend&) = delete;

    // Why this display cannot be scrolled or grabbed (no X server, no XTEST, no MIT-SHM); ""
    // when it can.  Connects on the first call.
    QString probe();

    QString name() const override { return QStringLiteral("x11"); }
    QString scroll_down(QPoint point) override;
    QImage grab(const QRect& region, QString* error) override;
    bool button_down() override;

private:
    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    QString unusable_;
    bool probed_ = false;
    std::unique_ptr<X11ShmCaptureBackend> shm_;
};

}  // namespace folvane
