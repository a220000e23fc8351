#pragma once
// The capture requests the user can make from outside an editor: a hotkey, the tray menu or a
// command forwarded through the instance socket all name one of these.

#include <QByteArrayView>

#include <array>
#include <optional>

namespace folvane {

enum class CaptureAction { Region, Fullscreen, UploadRegion, Window, LastRegion, Scroll };

// Every action, in the tray menu's order.
inline constexpr std::array<CaptureAction, 6> kCaptureActions{CaptureAction::Region,       CaptureAction::Fullscreen,
                                                              CaptureAction::UploadRegion, CaptureAction::Window,
                                                              CaptureAction::LastRegion,   CaptureAction::Scroll};

// The action's word on the instance socket and in log lines: "region", "fullscreen",
// "upload_region", "window", "last_region", "scroll".  These words are the socket's protocol and never
// change.
const char* capture_action_word(CaptureAction action);

// The action a word names (exact, case-sensitive); nothing for any other text.
std::optional<CaptureAction> capture_action_from_word(QByteArrayView word);

// Whether the action may come after a countdown: region, full screen and window captures.
bool capture_action_can_wait(CaptureAction action);

}  // namespace folvane
