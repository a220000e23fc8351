#pragma once
// The program's three fixed global hotkeys, the hints shown for them and the warning texts that
// name system settings, as this platform words them.

#include "platform/capture_action.h"

#include <QString>

namespace folvane {

struct HotkeyAction {
    const char* keys;  // Qt's portable notation; "Ctrl" is the Command key on macOS
    CaptureAction action;
};

inline constexpr HotkeyAction kHotkeys[] = {
    {"Ctrl+Alt+5", CaptureAction::Region},
    {"Ctrl+Alt+6", CaptureAction::Fullscreen},
    {"Ctrl+Alt+7", CaptureAction::UploadRegion},
};

// The hint for an action as the user reads it: "Cmd+Opt+5" on macOS, "Ctrl+Alt+5" elsewhere.
QString hotkey_hint(CaptureAction action);

// The tray tooltip's tail after the version: " — Cmd+Opt+5 / 6 / 7" (macOS) or
// " — Ctrl+Alt+5 / 6 / 7".
QString hotkey_tooltip_suffix();

// The tray message shown when the hotkeys could not be set up.
QString hotkey_warning_title();
QString hotkey_warning_text();

// The tray message shown when the hotkeys stopped working while the program runs (same title).
QString hotkeys_lost_text(const QString& what);

// The tray message shown when a capture gave no image.
QString screen_capture_warning_title();
QString screen_capture_warning_text();
// The same when the desktop's screenshot service (the Wayland portal) gave none, with its reason
// ("Screenshot portal: cancelled", "... no answer").
QString screen_capture_failed_text(const QString& reason);

// Said once when the desktop shows no tray icons: how the program is reached without one.
QString no_tray_title();
QString no_tray_text();

// Said on the first start (no settings yet): the three shortcuts and where the menu is; with
// `tray` false there is no menu, and the text says how the program is reached instead
// (no_tray_text()).
QString first_start_title();
QString first_start_text(bool tray);

}  // namespace folvane
