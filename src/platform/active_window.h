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
//
// Only a client window counts: viewable (mapped, with every ancestor mapped), not
// override-redirect (menus, tooltips, a window manager's helpers), with a frame that meets the
// root window, and not one of this program's own windows (its hidden overlay may still be named
// active; its editor is no window "the user works in" for this capture).  Anything else gives
// nothing, with `error` set to one line for the user ("No window has the focus"); so does a
// session that is not X11 (Wayland lets no program ask where another program's window is).
// `own_window`, when given, is set to whether the focus was on one of this program's windows: a
// caller that has just closed one may ask again once the window manager has moved the focus.
// GUI thread (reads the application's windows).
std::optional<QRect> active_window_frame(QString* error, bool* own_window = nullptr);

}  // namespace folvane
