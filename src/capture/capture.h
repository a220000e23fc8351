#pragma once
// The desktop grab: every screen into one screenshot image at full physical resolution.
// A screenshot image is a QPixmap in physical pixels whose device pixel ratio is exactly 1.0;
// a null pixmap means there is no screenshot.

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include "capture/capture_backend.h"

namespace folvane {

// Whether the process may record the screen; with `request` the platform may prompt.
bool has_screen_capture_permission(bool request = false);

// Union of all screens' logical geometries (may start at negative coordinates).
QRect virtual_desktop_geometry();

// The backend every grab of this process goes through, made by make_capture_backend() on first
// use.  GUI thread.
CaptureBackend& capture_backend();

// Forgets the backend and whatever it keeps (its shared memory segment, its X connection);
// the next grab makes a new one.  Images it handed out stay valid.  GUI thread.
void release_capture_backend();

// The whole desktop through capture_backend(), after the permission check.  The image may wrap
// memory the backend reuses for the next grab (DesktopGrab::kept_memory): keep a copy
// (owned_image()) of whatever must outlive that.  GUI thread.
DesktopGrab grab_desktop();

// Grabs every screen into one image that owns its pixels, or returns a null pixmap (no screen,
// no permission, a failed grab).
QPixmap capture_screen();

// What `folvane capture` says when the grab fails, in the program that grabs and in the tray
// program that grabs for it.
QString no_screenshot_text();

// Why `region` cannot be cut out of an image of `image` pixels, or "" when it lies inside.
QString region_error(const QRect& region, const QSize& image);

// One screen's contribution to a multi-screen image.
struct ScreenGrab {
    QRect geometry;   // logical geometry (QScreen::geometry())
    qreal ratio = 1;  // devicePixelRatio()
    QPixmap grab;     // the screen's grab in its own pixels; null when the grab failed
};

// The union of the geometries, starting from a null rectangle.
QRect united_geometry(const QVector<ScreenGrab>& screens);

// Composes several screens into one image covering their union at the largest ratio R among
// them: black where no screen lies, each grab scaled (nearest neighbour) into
// trunc((S - G.topLeft) * R), trunc(S.size * R); later screens win where they overlap.
// The result's device pixel ratio is 1.0.  Null for an empty list.
QPixmap composite_screens(const QVector<ScreenGrab>& screens);

}  // namespace folvane
