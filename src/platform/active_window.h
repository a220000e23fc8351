#pragma once
// The window the user works in, as the window manager frames it: for the "active window"
// capture, which cuts that rectangle out of the same full-desktop grab as every other capture.

#include <QRect>
#include <QString>

#include <optional>

namespace folvane {

// The focused top-level window with its frame, in root-window pixels (the desktop image's
// coordinates): X11 reads _NET_ACTIVE_WINDOW (or, without a window manager that sets it, the
// input focus) and walks up to the child of the root, which is the window manager's frame.
// Nothing, with `error` set to one line for the user, when no window has the focus or the session
// is not X11 (Wayland lets no program ask where another program's window is).
std::optional<QRect> active_window_frame(QString* error);

}  // namespace folvane
