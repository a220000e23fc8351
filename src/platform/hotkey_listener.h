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

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace folvane {

struct HotkeyBinding {
    QString keys;                    // Qt's portable notation: "Ctrl+Alt+5"
    std::function<void()> callback;  // runs on the listener's thread
};

class HotkeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GlobalHotkeyListener {
public:
    virtual ~GlobalHotkeyListener() = default;
    // Starts the listener's thread.
    virtual void start() = 0;
    // Ends the listener: stops its thread, waits for it and releases the combinations.
    // Safe to call more than once.
    virtual void stop() = 0;
};

std::unique_ptr<GlobalHotkeyListener> create_hotkey_listener(std::vector<HotkeyBinding> bindings);

}  // namespace folvane
