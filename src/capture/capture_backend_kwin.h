#pragma once
// The desktop grab on KDE Plasma (Wayland): KWin's org.kde.KWin.ScreenShot2 interface.  Each
// screen is asked for with CaptureScreen (native-resolution, no cursor); KWin writes the raw
// pixels into a pipe whose write end goes with the call and answers with their layout (type
// "raw", width, height, stride, format as a QImage::Format, scale).  No PNG is written or read.
//
// KWin serves the interface only to programs whose desktop entry declares
// X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2 and whose Exec line names the
// running binary by its absolute path (KWin matches /proc/<pid>/exe against it); anyone else gets
// the D-Bus error org.kde.KWin.ScreenShot2.Error.NoAuthorized, which grab() returns as an error
// text (kwin_refusal_text) so that the caller can fall back on the portal.
//
// Pipes.  KWin may write the whole image before or after it answers; a 1920x1080 frame is 8 MB
// and a pipe holds 64 KB, so every pipe is drained by a thread of its own from before the call
// until KWin closes its end.  All screens are asked at once and KWin renders them one by one.
//
// Layout: each screen's own pixels, placed by place_outputs_in_pixels (output_layout.h): no
// gaps, no scaling.
//
// Time: about 0.3 s per 1920x1080 screen with KWin on llvmpipe (no GPU) on two busy cores; on a
// GPU the read-back and the pipe dominate (tens of ms).

#include "capture/capture_backend.h"

#include <QDBusConnection>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace folvane {

struct ScreenPlacement;

inline constexpr char kKWinService[] = "org.kde.KWin";
inline constexpr char kKWinScreenShotPath[] = "/org/kde/KWin/ScreenShot2";
inline constexpr char kKWinScreenShotInterface[] = "org.kde.KWin.ScreenShot2";
// The D-Bus error KWin answers to a program it does not allow.
inline constexpr char kKWinNotAuthorizedError[] = "org.kde.KWin.ScreenShot2.Error.NoAuthorized";

inline constexpr std::chrono::milliseconds kKWinScreenshotTimeout{10000};

// The image KWin wrote into the pipe, given the call's results: `data` holds the bytes read.
// Null, with `error` set, when the results are not a raw image Folvane can read (another type, a
// format that is not 32 bits per pixel, a stride shorter than a line, fewer bytes than
// stride * height).  The image shares `data` (no copy); its device pixel ratio is 1.
QImage image_from_kwin_results(const QVariantMap& results, const QByteArray& data, QString* error);

// One screen as KWin gave it.
struct KWinScreenImage {
    QString name;   // QScreen::name(), which is the name KWin gives the output
    QRect logical;  // QScreen::geometry()
    QImage image;   // the screen's own pixels
};

// The screens in one image in physical pixels, each at its own pixels (no scaling), placed by
// their logical geometry (place_outputs_in_pixels); black where no screen lies.  Format_RGB32,
// device pixel ratio 1, monitors in the order given.  A grab with an error when `screens` is
// empty or any image is null.
DesktopGrab compose_kwin_screens(const QVector<KWinScreenImage>& screens);

// The error text of a refused ScreenShot2 call, which says what the installation lacks.
QString kwin_refusal_text(const QString& dbus_message);

// KWin's ScreenShot2 version on `bus`, 0 when nothing offers it (no KWin, KWin without its
// screenshot effect, or a compositor that is not KWin).  A blocking call of at most `timeout`
// that never starts a service.  Any thread.
uint kwin_screenshot_version(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

class KWinCaptureBackend final : public CaptureBackend {
public:
    using ScreenSource = std::function<QVector<ScreenPlacement>()>;

    // `screens` lists the screens to grab (default: the application's, current_screens()).
    explicit KWinCaptureBackend(QDBusConnection bus = QDBusConnection::sessionBus(), ScreenSource screens = {},
                                std::chrono::milliseconds timeout = kKWinScreenshotTimeout);
    ~KWinCaptureBackend() override;

    QString name() const override { return QStringLiteral("kwin"); }

    // Blocks for at most the time-out; any thread but the GUI thread should call it (the list of
    // screens is read on the GUI thread).  The image owns its pixels (kept_memory false).  Errors
    // start with "KWin ScreenShot2: "; a refusal is kwin_refusal_text's.
    DesktopGrab grab() override;

    // The active window as KWin draws it, with its frame (CaptureActiveWindow, native
    // resolution, no shadow, no cursor): one monitor covering the whole image, named after the
    // window's screen when KWin says it.  Blocks as grab() does.
    DesktopGrab grab_active_window();

private:
    QDBusConnection bus_;
    ScreenSource screens_;
    std::chrono::milliseconds timeout_;
};

}  // namespace folvane
