#include "platform/desktop_notification.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace folvane {

namespace {
constexpr char kNotificationsService[] = "org.freedesktop.Notifications";
}  // namespace

bool send_desktop_notification(const QString& title, const QString& text, int timeout_ms, const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    // An activatable service counts: the bus starts it for the call.
    const QStringList activatable =
        bus.interface()->activatableServiceNames().value();  // a local call to the bus daemon
    if (!bus.interface()->isServiceRegistered(QLatin1String(kNotificationsService)).value() &&
        !activatable.contains(QLatin1String(kNotificationsService)))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kNotificationsService), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Folvane") << uint(0) << QStringLiteral("folvane") << title << text << QStringList()
         << QVariantMap() << timeout_ms;
    return bus.send(call);
}

}  // namespace folvane
