/*
 * Scrolls by faking pointer motion and a wheel click through XTEST, and reads pixels through a
 * shared-memory grabber. scroll_down() and button_down() run probe() first, which connects once
 * and remembers the outcome in unusable_; a non-empty unusable_ turns later calls away. grab()
 * skips that check and relies on the grabber's own result.
 */
#include "capture/scroll_backend_x11.h"

#include "capture/capture_backend_x11.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace folvane {

namespace {
// The X pointer button that scrolls down.
constexpr uint8_t kWheelDown = 5;
}  // namespace

X11ScrollBackend::X11ScrollBackend() : shm_(std::make_unique<X11ShmCaptureBackend>()) {}

X11ScrollBackend::~X11ScrollBackend() {
    // xcb_connect() returns an object even when it fails, and that must be released too; null
    // means probe() never ran.
    if (connection_)
        xcb_disconnect(connection_);
}

QString X11ScrollBackend::probe() {
    if (probed_)
        return unusable_;
    // Set before the work, so a failed probe is not retried: later calls get the stored reason.
    probed_ = true;
    int screen = 0;
    connection_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection_)) {
        unusable_ = QStringLiteral("Cannot connect to the X server.");
        return unusable_;
    }
    root_ = x11_root_window(connection_, screen);
    xcb_test_get_version_reply_t* version =
        xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr);
    if (!version) {
        unusable_ = QStringLiteral("The X server cannot take wheel events from programs (no XTEST extension).");
        return unusable_;
    }
    std::free(version);
    if (const QString why = shm_->probe(); !why.isEmpty())
        unusable_ = why;
    return unusable_;
}

QString X11ScrollBackend::scroll_down(QPoint point) {
    if (const QString why = probe(); !why.isEmpty())
        return why;
    xcb_query_pointer_reply_t* where =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    auto fake = [this](uint8_t type, uint8_t detail, int x, int y) {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
    };
    fake(XCB_MOTION_NOTIFY, 0, point.x(), point.y());
    fake(XCB_BUTTON_PRESS, kWheelDown, 0, 0);
    fake(XCB_BUTTON_RELEASE, kWheelDown, 0, 0);
    // Without a reply the old position is unknown, and the pointer stays at `point`.
    if (where) {
        fake(XCB_MOTION_NOTIFY, 0, where->root_x, where->root_y);
        std::free(where);
    }
    // A round trip: the server has handled the events when it answers.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    // Storing the loss makes probe() refuse every later scroll.
    if (xcb_connection_has_error(connection_)) {
        unusable_ = QStringLiteral("The connection to the X server was lost.");
        return unusable_;
    }
    return {};
}

QImage X11ScrollBackend::grab(const QRect& region, QString* error) {
    const DesktopGrab desktop = shm_->grab();
    if (!desktop.ok()) {
        *error = desktop.error;
        return {};
    }
    // The region must fit whole: in a 1920 pixel wide image, x 1800 with width 200 ends at 1999,
    // past 1919, and is refused. copy() would fill the outside part with blank pixels.
    if (!desktop.image.rect().contains(region)) {
        *error = QStringLiteral("The region is no longer on the screen.");
        return {};
    }
    // A copy: the next grab reuses the backend's memory.
    return desktop.image.copy(region);
}

bool X11ScrollBackend::button_down() {
    if (!probe().isEmpty())
        return false;
    xcb_query_pointer_reply_t* where =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    if (!where)
        return false;
    // The wheel's button 5 has a mask bit as well; it is left out so that a notch does not read as
    // a click.
    const bool down = where->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
    std::free(where);
    return down;
}

}  // namespace folvane
