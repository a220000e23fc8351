#pragma once
// The controller's state and helpers as the tests see them: TrayController names this struct
// its friend.  TrayControllerTestAccess(c).editors() is the list of open editor windows.

#include "app/tray_controller.h"

namespace folvane {

struct TrayControllerTestAccess {
    TrayController& c;

    explicit TrayControllerTestAccess(TrayController& controller) : c(controller) {}

    // ---- state ----
    const QList<EditorWindow*>& editors() const { return c.editors_; }
    WarmCapture& warm() { return c.warm_; }
    bool auto_upload() const { return c.auto_upload_; }
    GlobalHotkeyListener* hotkey_listener() const { return c.hotkey_listener_.get(); }
    HotkeyBridge* hotkey_bridge() const { return c.hotkey_bridge_.get(); }
    QSystemTrayIcon* tray() const { return c.tray_.get(); }

    // ---- helpers ----
    void open_editor(const QPixmap& screenshot) { c.open_editor(screenshot); }
    void on_cancel() { c.on_cancel(); }
};

}  // namespace folvane
