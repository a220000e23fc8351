#pragma once
// Which backend reads the desktop, as a pure function of what is known about the session, so that
// the rule can be read (and tested) in one table:
//
//   FOLVANE_CAPTURE_BACKEND=NAME   that backend, never another (tests, benchmarks, a user's choice)
//   X11 (Qt on xcb)                x11shm, then Qt's grab for good once MIT-SHM fails
//   Wayland, wlroots screencopy    wlr: frames straight from the compositor (sway, Hyprland, ...)
//   Wayland, KWin ScreenShot2      kwin, then the portal for good once KWin refuses this program
//   any other Wayland              portal (GNOME, and compositors offering neither protocol)
//   anything else (macOS, ...)     qt
//
// A Wayland session is recognised by Qt's platform or the session's environment (see
// is_wayland_session()): under XWayland an X grab shows only XWayland's windows.

#include <QByteArray>
#include <QString>

namespace folvane {

// The facts the choice depends on.
struct CaptureFacts {
    QByteArray forced;             // FOLVANE_CAPTURE_BACKEND; empty when unset
    QString qt_platform;           // QGuiApplication::platformName(): "xcb", "wayland", "cocoa", ...
    bool wayland_session = false;  // is_wayland_session()
    bool wlr_screencopy = false;   // the compositor offers zwlr_screencopy_manager_v1
    bool kwin_screenshot = false;  // KWin offers org.kde.KWin.ScreenShot2
};

struct CaptureChoice {
    QString backend;   // "test", "qt", "x11shm", "wlr", "kwin" or "portal"
    QString fallback;  // the backend that takes over for good when `backend` fails; "" for none
    QString warning;   // set when FOLVANE_CAPTURE_BACKEND names no backend (it is then ignored)

    friend bool operator==(const CaptureChoice&, const CaptureChoice&) = default;
};

// The names FOLVANE_CAPTURE_BACKEND takes.
QString known_capture_backends();

CaptureChoice choose_capture_backend(const CaptureFacts& facts);

// The facts of this session.  Looks at Wayland's protocols only in a Wayland session and at KWin
// only where the compositor offers no screencopy (a D-Bus round trip of at most a second).
// Needs a QGuiApplication.
CaptureFacts current_capture_facts();

}  // namespace folvane
