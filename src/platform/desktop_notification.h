#pragma once
// A message through the desktop's notification service (org.freedesktop.Notifications), for
// when there is no tray icon to show it: a Wayland or GNOME session without a tray host.

#include <QDBusConnection>
#include <QString>

namespace folvane {

// Asks the notification service to show `title` and `text` for about `timeout_ms`.  Never blocks:
// the call is sent and its answer not waited for.  False when the session has no notification
// service (or no bus), so the caller knows the user saw nothing.
bool send_desktop_notification(const QString& title, const QString& text, int timeout_ms,
                               const QDBusConnection& bus = QDBusConnection::sessionBus());

}  // namespace folvane
