#pragma once
// The desktop grab: every screen into one screenshot image at full physical resolution.
// A screenshot image is a QPixmap in physical pixels whose device pixel ratio is exactly 1.0;
// a null pixmap means there is no screenshot.

#include <QPixmap>
#include <QRect>

namespace folvane {

// Whether the process may record the screen; with `request` the platform may prompt.
bool has_screen_capture_permission(bool request = false);

// Union of all screens' logical geometries (may start at negative coordinates).
QRect virtual_desktop_geometry();

// Grabs every screen into one image, or returns a null pixmap (no screen, no permission).
QPixmap capture_screen();

}  // namespace folvane
