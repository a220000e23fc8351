#pragma once
// Global shortcuts on Wayland through org.freedesktop.portal.GlobalShortcuts (KDE Plasma 5.27 and
// later; not the wlr backend, not GNOME 43).  The desktop owns the keys: the program names its
// actions with a description and a preferred trigger, the desktop binds them (the user may
// change the keys in its settings) and signals Activated with the action's id.
//
//   GlobalShortcutsPortalListener listener({{"region", "Capture a region", "Ctrl+Alt+5"}, ...},
//                                          [](const QString& id) { ... });
//   listener.start();   // never blocks; ready() or failed(reason) follows, then the callback
//                       // per activation; unavailable() tells a desktop without the portal
//   listener.stop();    // closes the portal session
//
// How the shortcuts are bound: the session is created with the shortcuts in its options (where
// KDE 5.27 registers them), then ListShortcuts tells which the session holds; only when some are
// missing is BindShortcuts called, which on newer portals asks the user to confirm (on KDE 5.27
// it would only open the system settings).
//
// Threads: the listener is a QObject; the callback, ready() and failed() run on its thread (the
// GUI thread for the tray), which must run an event loop.  Every portal call is asynchronous and
// ends within the time-out given to the constructor (the first may start the portal: seconds).

#include "platform/hotkey_listener.h"
#include "platform/portal_request.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <vector>

namespace folvane {

inline constexpr char kGlobalShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr std::chrono::milliseconds kGlobalShortcutsTimeout{10000};

// One action as the program offers it.
struct PortalShortcut {
    QString id;           // the action: "region", "fullscreen", "upload_region"
    QString description;  // what the desktop's settings show: "Capture a region"
    QString keys;         // the preferred keys in Qt's portable notation ("Ctrl+Alt+5"); may be empty
};

// One element of the portal's a(sa{sv}) shortcut lists, registered with QtDBus (a bare
// QDBusArgument of that signature crashes QtDBus's marshaller).
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;  // "description", "preferred_trigger"; from the portal also "trigger_description"
};
using PortalShortcutList = QList<PortalShortcutEntry>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutEntry& entry);

// Registers PortalShortcutEntry and PortalShortcutList with QtDBus; the listener calls it, other
// code that marshals these types must too.  Idempotent.
void register_portal_shortcut_types();

// The preferred trigger in the portal's notation (the XDG shortcuts format: upper-case
// modifiers CTRL, ALT, SHIFT, LOGO, then the key's XKB name): "Ctrl+Alt+5" -> "CTRL+ALT+5",
// "Meta+A" -> "LOGO+a", "Ctrl+Space" -> "CTRL+space".  Empty when `keys` is not one combination.
QString portal_trigger(const QString& keys);

// What the portal is sent for `shortcuts`.
PortalShortcutList portal_shortcut_entries(const std::vector<PortalShortcut>& shortcuts);

struct GlobalShortcutsSupport {
    uint version = 0;  // 0: not offered
    QString why;       // when not offered: what the portal answered instead
    bool available() const { return version > 0; }
};

// Whether this desktop's portal offers GlobalShortcuts (its "version" property).  Blocks for at
// most `timeout`; the listener asks the same without blocking.
GlobalShortcutsSupport global_shortcuts_support(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                                std::chrono::milliseconds timeout = kGlobalShortcutsTimeout);

// The warning for desktops without the portal: that the actions are commands to bind as desktop
// shortcuts ("folvane region", "folvane fullscreen", "folvane upload-region").
QString global_shortcuts_unavailable_text();

class GlobalShortcutsPortalListener final : public QObject, public GlobalHotkeyListener {
    Q_OBJECT
public:
    using Callback = std::function<void(const QString& id)>;

    GlobalShortcutsPortalListener(std::vector<PortalShortcut> shortcuts, Callback on_activated,
                                  QDBusConnection bus = QDBusConnection::sessionBus(),
                                  std::chrono::milliseconds timeout = kGlobalShortcutsTimeout);
    ~GlobalShortcutsPortalListener() override;

    // Asks the portal, without blocking, whether it offers GlobalShortcuts, then creates the
    // session and binds the shortcuts.  Throws HotkeyError only when there is no session bus at
    // all; everything else ends in ready() or failed().  Once.
    void start() override;
    // Closes the session; later activations are ignored.  Safe to call more than once.
    void stop() override;

    // The session's object path once created (tests, logs).
    QString session_handle() const { return session_; }
    // After failed(): true when the desktop offers no GlobalShortcuts portal at all, so the
    // warning is global_shortcuts_unavailable_text() (the reason then begins with it).
    bool unavailable() const { return unavailable_; }

signals:
    // The session holds the shortcuts; `bound` is what the portal reports for them, with
    // "trigger_description" where it tells the keys the desktop chose.
    void ready(const folvane::PortalShortcutList& bound);
    // The shortcuts could not be set up; `reason` is for the log and the tray's warning.
    void failed(const QString& reason);

private slots:
    void on_activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                      const QVariantMap& options);

private:
    PortalRequest* make_request();
    void on_version(const QDBusMessage& reply);
    void on_session_created(const PortalReply& reply);
    void on_listed(const PortalReply& reply);
    void on_bound(const PortalReply& reply);
    void fail(const QString& reason);

    std::vector<PortalShortcut> shortcuts_;
    Callback on_activated_;
    QDBusConnection bus_;
    std::chrono::milliseconds timeout_;
    QString session_;
    QPointer<PortalRequest> request_;
    bool started_ = false;
    bool stopped_ = false;
    bool unavailable_ = false;
};

// The listener create_hotkey_listener() gives on Wayland: each binding's id, description and keys
// offered to the portal, its callback run when the desktop fires that id.
std::unique_ptr<GlobalHotkeyListener> make_portal_hotkey_listener(std::vector<HotkeyBinding> bindings);

}  // namespace folvane

Q_DECLARE_METATYPE(folvane::PortalShortcutEntry)
