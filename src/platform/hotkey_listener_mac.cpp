// macOS: the Carbon hot key listener is not written yet.  Creation fails with a clear message,
// so the program starts, warns about the hotkeys and keeps working through the tray menu.
#include "platform/hotkey_listener.h"

namespace folvane {

std::unique_ptr<GlobalHotkeyListener> create_hotkey_listener(std::vector<HotkeyBinding>) {
    throw HotkeyError("global hotkeys are not available in this macOS build yet");
}

}  // namespace folvane
