#pragma once
// The desktop grab behind one interface, with one backend per way of reading the screen:
//   x11shm  the X root window through MIT-SHM into a shared memory segment kept between grabs
//           (capture_backend_x11.h): about 1 ms at 1080p, 10 ms at 5K
//   qt      QScreen::grabWindow per screen, composed at the screens' physical positions
//           (capture_backend_qt.h): any platform Qt grabs on, but 20 ms at 1080p and seconds at 5K
//   test    a generated picture on a monitor layout from FOLVANE_TEST_SCREENS
//           (capture_backend_test.h): tests that need no screen
//   portal  the xdg-desktop-portal Screenshot request, for Wayland sessions
//           (capture_backend_portal.h): 0.2-0.6 s at 1080p, most of it the portal writing a PNG
//   kwin    KWin's org.kde.KWin.ScreenShot2, raw pixels through a pipe per screen, on KDE Plasma
//           (capture_backend_kwin.h); only for a program whose desktop entry KWin accepts
//   wlr     wlroots screencopy into shared memory on the program's own Wayland connection
//           (capture_backend_wlr.h): sway, Hyprland and other wlroots compositors
// choose_capture_backend() (capture_choice.h) picks one; grab_request.h drives a backend as an
// asynchronous request, and DesktopGrabber (desktop_grabber.h) is what the programs ask.

#include <QImage>
#include <QRect>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace folvane {

// One monitor's part of the desktop.
struct MonitorRect {
    QString name;  // the RandR monitor's name, which is also its QScreen::name() on X11; may be empty
    QRect rect;    // in the desktop image's pixels; always inside the image

    friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

// The whole desktop at one moment, or why it could not be read.
struct DesktopGrab {
    // The union of all monitors as the X root window has it: physical pixels, origin at the
    // desktop's top-left, Format_RGB32, device pixel ratio 1.0.  Parts no monitor shows are
    // black, whatever the root holds there.  Null when the grab failed.
    QImage image;
    // Each monitor's rectangle within `image`, the primary one not necessarily first.  Non-empty
    // when `image` is not null.
    QVector<MonitorRect> monitors;
    // True when `image` wraps memory the backend keeps and reuses: see CaptureBackend::grab().
    bool kept_memory = false;
    // Why `image` is null, in words for a log or a message box.
    QString error;
    // With a null image: the user cancelled the grab (a desktop's dialog), which is no failure.
    bool cancelled = false;

    bool ok() const { return !image.isNull(); }

    // The image as a picture of its own that may outlive the next grab: `image` itself when it
    // owns its pixels, otherwise one copy into memory backed by huge pages where the kernel
    // offers them (a 5K frame then costs ~10 ms instead of ~0.3 s of page faults).
    QImage owned_image() const;
};

// Reads the desktop.  A backend is used by one thread at a time, any thread: backends that must
// run on the GUI thread hop there by themselves.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // "x11shm", "qt", "test", "portal", ...: which backend grabs (logs, tests).
    virtual QString name() const = 0;

    // Grabs the whole desktop.
    //
    // Lifetime: when the result's kept_memory is true its image wraps the backend's own buffer
    // without a copy.  Its pixels are this grab's until the next grab() on the same backend or
    // until the backend is destroyed, whichever comes first; after that the memory stays mapped
    // for as long as any QImage shares it (no crash), but it may show a later grab or garbage.
    // Copies of the QImage (assignment, a queued signal) share that buffer, and so does
    // QPixmap::fromImage on the raster and xcb platforms (no copy in Qt 6.4).  A caller that
    // keeps the picture past that point takes owned_image() first.  Painting on the image while
    // it is the only reference writes into the backend's buffer, which the next grab overwrites.
    virtual DesktopGrab grab() = 0;
};

// A backend that hands over to a second one for good the first time the first fails, and logs
// why (once per process).  make_fallback runs at that moment, on the grabbing thread.
class FallbackCaptureBackend final : public CaptureBackend {
public:
    using Factory = std::function<std::unique_ptr<CaptureBackend>()>;

    FallbackCaptureBackend(std::unique_ptr<CaptureBackend> first, Factory make_fallback);

    // The name of the backend that grabs now.
    QString name() const override;
    DesktopGrab grab() override;

private:
    std::unique_ptr<CaptureBackend> active_;
    Factory make_fallback_;  // empty once used
};

// The environment variable that forces a backend (capture_choice.h lists the names).
inline constexpr char kCaptureBackendEnv[] = "FOLVANE_CAPTURE_BACKEND";

// Whether the desktop is a Wayland one: Qt runs on its wayland platform, or the session says so
// (XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set), which also covers a program that Qt runs
// through XWayland, where an X grab shows only XWayland's own windows.  Needs a QGuiApplication.
bool is_wayland_session();

// Whether grabs of this session go through the Screenshot portal (choose_capture_backend()).
bool uses_screenshot_portal();

// The backend of that name ("test", "qt", "x11shm", "portal", ...), or null when this build has
// none of that name.  The compositor backends' grab() blocks: drive them through a
// ThreadedGrabRequest (grab_request.h) on the GUI thread.
std::unique_ptr<CaptureBackend> make_named_capture_backend(const QString& name);

struct CaptureChoice;
// The backend `choice` names, with its fallback behind it (FallbackCaptureBackend).  MIT-SHM is
// probed at once: when the X server cannot give it, the fallback comes straight away (the reason
// is logged once).  A choice's warning is logged.
std::unique_ptr<CaptureBackend> make_chosen_capture_backend(const CaptureChoice& choice);

// The backend for this session as choose_capture_backend() picks it from current_capture_facts()
// (capture_choice.h); a blocking backend in every case, the portal's with its local event loop
// (see capture_backend_portal.h).  For the command line's tests and benchmarks; the programs ask
// a DesktopGrabber.  Needs a QGuiApplication except for the test backend.
std::unique_ptr<CaptureBackend> make_capture_backend();

// Wraps `data` (size.width() * 4 bytes per line, BGRX) as a Format_RGB32 image without a copy.
// The image and its copies hold a reference to `owner`, so the memory outlives them even when
// the backend that grabbed it is gone.  For backends.
QImage wrap_kept_memory(std::shared_ptr<void> owner, uchar* data, QSize size);

}  // namespace folvane
