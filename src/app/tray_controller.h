#pragma once
// The application controller: the tray icon and its menu, the global hotkeys, the region
// selector of the latest region capture and the registry of open editor windows.  Every capture
// request (tray menu, tray click, hotkey) runs through it on the GUI thread.

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/hotkey_bridge.h"
#include "capture/desktop_grabber.h"

class QAction;
class QMenu;

namespace folvane {

struct ImageFileContents;
class EditorWindow;
class GlobalHotkeyListener;
class RegionSelector;
class ScrollFlow;

class TrayController {
public:
    // `first_start`: no settings file existed; the user is told the shortcuts and where the menu is.
    explicit TrayController(bool first_start = false);
    ~TrayController();
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;

    // The capture a hotkey, the tray menu or the instance socket asked for.
    void run_action(CaptureAction action);
    // A region, full-screen or window capture after a countdown of `seconds`.
    void capture_after_delay(CaptureAction action, int seconds);
    // `folvane capture` through the socket: grabs the desktop (or `region` of it, in image
    // pixels) and writes it to the absolute `path` as the command itself would, off the GUI
    // thread; `on_done` gets "" or the error text the command prints.
    void capture_to_file(const QString& path, const std::optional<QRect>& region,
                         std::function<void(const QString& error)> on_done);

    // Why a capture asked for now would be dropped ("" when it would not be): another one still
    // waits for the desktop's picture.
    QString busy_reason() const;

    // Runs at quit (aboutToQuit): stops the hotkey listener.
    void cleanup();

    // Opens an editor window on `screenshot`: put on the clipboard once the event loop runs when
    // the preferences say so, and uploaded when it comes from a Capture + Upload.
    void open_editor(const QPixmap& screenshot);

    // `folvane edit`, Open Image... and files dropped on an editor: each file (PNG or JPEG, with
    // the annotations a file of this program keeps) in an editor of its own, in the order given,
    // read off the GUI thread.  The files that cannot be opened are named in one message once the
    // others are open.
    void open_files(const QStringList& paths);
    // "Edit Clipboard Image": the image on the clipboard in an editor; a message when there is none.
    void edit_clipboard_image();
    // An editor for what was read from a file: the picture, its annotations and badge number, and
    // the notice the contents carry as a toast titled `name` (the file's name).  Nothing is copied
    // or uploaded.
    EditorWindow* open_contents(const ImageFileContents& contents, const QString& name);

    // What the controller shows and holds, for a caller that looks (the tests do).
    // The open editor windows, oldest first.
    const QList<EditorWindow*>& editors() const { return editors_; }
    // The region selector kept between region captures, shown or hidden; null before the first
    // region capture and after the idle release.
    RegionSelector* region_selector() const { return warm_.selector(); }
    // Whether the region being chosen goes to an upload once its editor opens (Capture + Upload).
    bool uploads_next_region() const { return auto_upload_; }
    // Whether a global hotkey listener runs (none when the keys could not be registered).
    bool listens_for_hotkeys() const { return static_cast<bool>(hotkey_listener_); }
    // The icon in the panel, with its menu and tooltip.
    QSystemTrayIcon* tray_icon() const { return tray_.get(); }
    // Where the hotkey listener reports from its own thread (actions, hotkeys lost and restored);
    // the controller gets its signals on the GUI thread.
    HotkeyBridge* hotkey_bridge() const { return hotkey_bridge_.get(); }

private:
    void capture_region();
    void capture_fullscreen();
    void capture_upload_region();
    // The focused window with its frame, cut from a full-desktop grab.
    void capture_window();
    // The window capture once the menu or overlay has gone; while the focus is still on one of
    // this program's windows it looks again, up to `checks_left` more times.
    void capture_focused_window(int checks_left);
    // The rectangle of the last region capture, without the overlay; the overlay when this
    // program has made no region capture yet.
    void capture_last_region();
    // A scrolling capture: the region overlay in its scrolling mode, then scroll_flow_.
    void capture_scrolling();

    void setup_tray(bool first_start);
    // The recent uploads, newest first; choosing one puts its URL on the clipboard again.
    void fill_recent_uploads(QMenu* menu);
    void register_hotkeys();
    void unregister_hotkeys();
    void emit_hotkey(CaptureAction action);  // listener thread
    void on_tray(QSystemTrayIcon::ActivationReason reason);
    void do_fullscreen();
    void on_cancel();
    // Whether the region overlay is on the screen.
    bool overlay_shown() const;
    // A full-screen, window, last-region or delayed capture asked for while the region overlay is
    // up takes its place: the overlay closes as Escape closes it, before the pause these captures
    // make anyway (kFullscreenDelayMs), so that their grab sees the desktop and never the
    // overlay, and never writes the memory the overlay shows.  Whether there was one to close.
    bool end_region_capture();
    void remove(EditorWindow* editor);
    // A new editor on `picture`, registered, shown and raised.
    EditorWindow* add_editor(const QPixmap& picture);
    // The non-modal file chooser of "Open Image...", one at a time.
    void open_image_dialog();
    // Tells the user which files could not be opened (`errors`: one text each).
    void tell_open_errors(const QStringList& errors);
    void open_settings();
    // The Preferences dialog, as the editor opens it, without waiting for it: one at a time.
    void open_preferences();

    // GUI thread, from the listener's health reports: the hotkeys stopped working (logged every
    // time, told to the user the first time) or work again (logged).
    void on_hotkeys_lost(const QString& what);
    void on_hotkeys_restored();

    void show_hotkey_warning(const QString& text);
    // A message for the user: the tray's balloon, or without a tray the desktop's notification.
    void tell_user(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int ms);
    // Runs `then` with the desktop once the grabber answers, at once or later (the GUI stays live
    // meanwhile; another request while one waits is refused).  A failed or cancelled grab goes to
    // `failed` with its error text; without `failed` a failure is told to the user and a
    // cancellation only logged.
    void with_desktop(std::function<void(const DesktopGrab&)> then,
                      std::function<void(const QString& error)> failed = {});
    void on_grab_answered(const GrabResult& result);
    void write_grab(const DesktopGrab& grab, const QString& path, const std::optional<QRect>& region,
                    const std::function<void(const QString& error)>& on_done);
    void start_region_capture(bool upload, bool scroll = false);
    void show_region_selector(const DesktopGrab& grab, bool upload, bool scroll);
    // Grabs the desktop and opens the part `rect` picks of it (clipped to the desktop); a null
    // rectangle from `rect` means it already told the user why not.
    void capture_part(std::function<QRect(const QRect& desktop)> rect);

    QList<EditorWindow*> editors_;  // open windows, oldest first; not owned
    DesktopGrabber grabber_;        // the desktop, and the region selector kept between captures
    WarmCapture& warm_;             // grabber_'s
    bool auto_upload_ = false;
    std::unique_ptr<GlobalHotkeyListener> hotkey_listener_;
    std::unique_ptr<HotkeyBridge> hotkey_bridge_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> tray_menu_;
    bool told_hotkeys_lost_ = false;
    std::optional<QRect> last_region_;  // desktop image pixels; this run only

    std::function<void(const DesktopGrab&)> after_grab_;  // the pending request's continuation
    std::function<void(const QString& error)> grab_failed_;
    bool tray_available_ = true;
    QPointer<QWidget> preferences_;
    QPointer<QWidget> upload_settings_;
    std::unique_ptr<ScrollFlow> scroll_flow_;  // the Upload Settings dialog, one at a time
    QPointer<QWidget> open_dialog_;            // the Open Image chooser, one at a time
    QString open_folder_;                      // where the chooser opens: the folder of the last choice
    QAction* clipboard_entry_ = nullptr;       // "Edit Clipboard Image", enabled when there is an image
};

}  // namespace folvane
