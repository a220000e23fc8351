/*
 * Picks the scrolling backend in two stages: a cheap look at the build and the session type, then,
 * where X11 is built in, a probe of the X server itself. The first non-empty reason ends the
 * attempt.
 */
#include "capture/scroll_backend.h"

#include "capture/capture_backend.h"

#ifdef FOLVANE_CAPTURE_X11
#include "capture/scroll_backend_x11.h"
#endif

namespace folvane {

QString scroll_backend_unavailable_reason() {
#ifdef FOLVANE_CAPTURE_X11
    if (!is_wayland_session())
        return {};
    return QStringLiteral(
        "Scrolling capture needs a way to send wheel events to other windows, which this Wayland desktop does "
        "not give to programs.");
#else
    return QStringLiteral("Scrolling capture is not available on this system.");
#endif
}

// On success `reason` keeps whatever it held before, so test the returned pointer, not the string.
std::unique_ptr<ScrollBackend> make_scroll_backend(QString* reason) {
    if (QString why = scroll_backend_unavailable_reason(); !why.isEmpty()) {
        *reason = std::move(why);
        return nullptr;
    }
#ifdef FOLVANE_CAPTURE_X11
    auto backend = std::make_unique<X11ScrollBackend>();
    if (QString why = backend->probe(); !why.isEmpty()) {
        *reason = std::move(why);
        return nullptr;
    }
    return backend;
#else
    return nullptr;
#endif
}

}  // namespace folvane
