#pragma once
#include "platform/capture_action.h"

#include <QObject>
#include <QString>

namespace folvane {

// Carries hotkey actions from the listener's thread to
// the GUI thread: it lives on the GUI thread, so connections to it from there are queued when
// `triggered` is emitted on the listener's thread, and run in the order the keys were pressed.
class HotkeyBridge : public QObject {
    Q_OBJECT
signals:
    void triggered(folvane::CaptureAction action);
    // The listener lost its hotkeys (`what` says how) or has them again.
    void hotkeys_lost(const QString& what);
    void hotkeys_restored();
    // The hotkeys could not be set up at all (a desktop without the GlobalShortcuts portal).
    void hotkeys_failed(const QString& reason, const QString& warning);
};

}  // namespace folvane
