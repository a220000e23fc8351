#pragma once
// The desktop grab on Wayland: org.freedesktop.portal.Screenshot with interactive=false, the one
// way a Wayland program may read the whole screen.  The portal writes a PNG and answers with its
// file URI; the picture is loaded, laid onto the screens, and the file is removed when it is a
// throwaway of the portal's (see may_delete_portal_file).
//
// Two ways to use it:
// - PortalScreenshot, asynchronous: start() returns at once and finished(DesktopGrab) follows,
//   never later than the time-out (plus the loading of the PNG).  The GUI stays live and nothing
//   re-enters the caller; the caller continues in a slot.  The tray's capture actions use this.
// - PortalCaptureBackend, the CaptureBackend interface: grab() blocks its caller but runs a local
//   event loop until the answer or the time-out.  That loop serves timers, D-Bus and painting,
//   but holds back user input (QEventLoop::ExcludeUserInputEvents), so a click or key cannot
//   start a second capture from inside the first; other code that runs from timers or D-Bus may
//   still run during the wait and must not call grab() on the same backend (that call fails at
//   once).  For the command line and benchmarks.
//
// Where the screens lie in the picture.  Portals differ: the wlr backend (through grim) gives the
// compositor's logical layout times the largest output scale, lower-scale outputs enlarged;
// others may give the logical layout itself.  So the union U of the screens' logical geometries
// (QScreen::geometry()) is mapped onto the whole picture, each axis by picture size / U size,
// and every screen edge is rounded to the nearest pixel: screens side by side share an edge, and
// when the picture is U times the device pixel ratio R each rectangle is exactly its geometry
// times R.  Picture parts that no screen covers are painted black.
//
// Time: with the wlr backend a warm call answers in 0.2-0.4 s at 1920x1080 on a quiet machine
// (0.6 s on two busy cores) and in 1.6 s at 5120x2160, where writing the PNG dominates; KDE's
// portal takes about 1.2 s; the first call of a session also starts the portal (1.5-2.6 s on
// busy cores).  Hence the time-out, 10 s by default.  PortalScreenshot reads the PNG on a pool
// thread (QtConcurrent): 30 ms at 1920x1080, 0.2-0.7 s at 5120x2160.

#include "capture/capture_backend.h"
#include "platform/portal_request.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>

#include <chrono>

namespace folvane {

inline constexpr std::chrono::milliseconds kPortalScreenshotTimeout{10000};

// One screen as Qt shows it: logical geometry and device pixel ratio.
struct ScreenPlacement {
    QString name;
    QRect logical;
    qreal ratio = 1;
};

// The screens now (QGuiApplication::screens()).  Safe from any thread: read on the GUI thread,
// which must then not be waiting for the caller.
QVector<ScreenPlacement> current_screens();

// Each screen's rectangle in a portal picture of `image_size`, in the order of `screens`, as the
// header explains; each is clipped to the picture.  Empty when there are no screens, the picture
// is empty or the screens cover no area.
QVector<MonitorRect> place_screens_in_portal_image(const QVector<ScreenPlacement>& screens, QSize image_size);

// Whether the file the portal wrote at `path` is a throwaway that the program may delete after
// reading it: a regular file (not a link) directly in the temporary folder (QDir::tempPath(),
// or /tmp where the wlr backend always writes /tmp/out.png), owned by this user, and changed
// no earlier than `asked_at` (less two seconds for coarse file times).  Files anywhere else, such
// as the ~/Pictures/Screenshot_*.png that KDE's portal keeps, are the user's and stay.
bool may_delete_portal_file(const QString& path, const QDateTime& asked_at);

// Reads the portal's answer into a grab: loads results["uri"] (a file:// URI), lays the screens
// onto it and deletes the file where may_delete_portal_file says so.  `error` tells what failed.
DesktopGrab grab_from_portal_reply(const PortalReply& reply, const QVector<ScreenPlacement>& screens,
                                   const QDateTime& asked_at);

// Whether the portal offers org.freedesktop.portal.Screenshot: its version, 0 when it does not
// (no portal service, or a portal without that interface, e.g. xdg-desktop-portal 1.16 on sway
// without an Access backend).  A blocking D-Bus call of at most `timeout`; the first call of a
// session may start the portal.
uint screenshot_portal_version(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                               std::chrono::milliseconds timeout = kPortalScreenshotTimeout);

// One asynchronous Screenshot request at a time.
class PortalScreenshot : public QObject {
    Q_OBJECT
public:
    explicit PortalScreenshot(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~PortalScreenshot() override;

    // Asks for the desktop.  False (and no finished()) while a request runs.
    bool start(std::chrono::milliseconds timeout = kPortalScreenshotTimeout);
    // From start() until finished() is emitted.
    bool running() const { return running_; }

signals:
    // Exactly once per start().  grab.error says what failed: "Screenshot portal: cancelled", ...
    void finished(const folvane::DesktopGrab& grab);

private:
    void done(const DesktopGrab& grab);

    QDBusConnection bus_;
    bool running_ = false;
};

class PortalCaptureBackend final : public CaptureBackend {
public:
    explicit PortalCaptureBackend(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  std::chrono::milliseconds timeout = kPortalScreenshotTimeout);
    ~PortalCaptureBackend() override;

    QString name() const override { return QStringLiteral("portal"); }
    // Blocks for at most the time-out (plus the loading of the PNG); see the header.  The image
    // owns its pixels (kept_memory false).
    DesktopGrab grab() override;

private:
    QDBusConnection bus_;
    std::chrono::milliseconds timeout_;
    bool grabbing_ = false;
};

}  // namespace folvane
