#pragma once
// The global hotkey listener: key combinations that work system-wide, whichever program has the
// focus.  Each combination has its own callback, called on the listener's own thread every time
// the whole combination is pressed (holding it down does not repeat it).
//
//   auto listener = create_hotkey_listener({{"Ctrl+Alt+5", [] { ... }}, ...});   // may throw
//   listener->start();                                                            // may throw
//   ...
//   listener->stop();                                                             // joins the thread
//
// Creation fails (HotkeyError) when there is no display to listen on or another program already
// holds one of the combinations.  Linux: X11 key grabs on a display connection of the listener's
// own; macOS: Carbon hot keys.
//
// A listener that stops working while it runs (its display connection is lost, waiting for keys
// fails) does not end silently: it calls `lost` once with what happened, then tries to register
// the combinations again, and calls `restored` when they work again.

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace folvane {

struct HotkeyBinding {
    QString keys;                    // Qt's portable notation: "Ctrl+Alt+5"
    std::function<void()> callback;  // runs on the listener's thread
    // For desktops that own the keys and list the programs' actions (the GlobalShortcuts portal):
    // the action's stable id ("region") and what the desktop's settings show ("Capture a region").
    QString id = {};
    QString description = {};
};

class HotkeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Both run on the listener's thread; either may be empty.
struct HotkeyHealthHandlers {
    std::function<void(const QString& what)> lost;  // the hotkeys stopped working; one sentence
    std::function<void()> restored;                 // they work again after a loss
    // A listener that sets its hotkeys up after start() (the portal's) could not: `reason` for the
    // log, `warning` for the user (what to do instead).
    std::function<void(const QString& reason, const QString& warning)> failed = {};
};

class GlobalHotkeyListener {
public:
    virtual ~GlobalHotkeyListener() = default;
    // Set before start().
    void set_health_handlers(HotkeyHealthHandlers handlers) { health_ = std::move(handlers); }
    // Starts the listener's thread.
    virtual void start() = 0;
    // Ends the listener: stops its thread, waits for it and releases the combinations.
    // Safe to call more than once.
    virtual void stop() = 0;

protected:
    HotkeyHealthHandlers health_;
};

// The listener for this session: on Wayland the desktop's GlobalShortcuts portal (the only way a
// Wayland program gets global keys; its callbacks run on the calling thread, which must run an
// event loop, and a desktop without the portal is reported through the `failed` health handler),
// elsewhere the platform's own (X11 key grabs, Carbon hot keys).
std::unique_ptr<GlobalHotkeyListener> create_hotkey_listener(std::vector<HotkeyBinding> bindings);

}  // namespace folvane
