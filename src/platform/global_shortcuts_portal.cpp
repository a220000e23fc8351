#include "platform/global_shortcuts_portal.h"

#include "base/logging.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QKeySequence>
#include <QSet>

#include <mutex>

namespace folvane {

namespace {

constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";

QString key_name(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));  // XKB names letters in lower case
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar(u'0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Print:
        return QStringLiteral("Print");
    case Qt::Key_Space:
        return QStringLiteral("space");
    case Qt::Key_Return:
        return QStringLiteral("Return");
    case Qt::Key_Escape:
        return QStringLiteral("Escape");
    case Qt::Key_Tab:
        return QStringLiteral("Tab");
    case Qt::Key_Insert:
        return QStringLiteral("Insert");
    case Qt::Key_Delete:
        return QStringLiteral("Delete");
    case Qt::Key_Home:
        return QStringLiteral("Home");
    case Qt::Key_End:
        return QStringLiteral("End");
    case Qt::Key_PageUp:
        return QStringLiteral("Prior");
    case Qt::Key_PageDown:
        return QStringLiteral("Next");
    default:
        return {};
    }
}

// The session handle in CreateSession's results: a string in the documented interface, an object
// path from some portals.
QString session_handle_of(const QVariantMap& results) {
    const QVariant value = results.value(QStringLiteral("session_handle"));
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// The a(sa{sv}) list "shortcuts" in a Response's results, which QtDBus hands over unread.
PortalShortcutList shortcut_list_of(const QVariantMap& results) {
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<PortalShortcutList>(value.value<QDBusArgument>());
    return value.value<PortalShortcutList>();
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutEntry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

void register_portal_shortcut_types() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<PortalShortcutList>();
        // QtDBus finds the Activated slot's argument types by name, and Qt 6 enters a type's name
        // only when something first uses it: without this, connecting the slot fails (false, and
        // no error) in a process that has not yet handled an object path.
        qRegisterMetaType<QDBusObjectPath>();
    });
}

QString portal_trigger(const QString& keys) {
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    if (sequence.count() != 1)
        return {};
    const QKeyCombination combination = sequence[0];
    const QString key = key_name(combination.key());
    if (key.isEmpty())
        return {};
    QString trigger;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        trigger += QStringLiteral("CTRL+");
    if (modifiers & Qt::AltModifier)
        trigger += QStringLiteral("ALT+");
    if (modifiers & Qt::ShiftModifier)
        trigger += QStringLiteral("SHIFT+");
    if (modifiers & Qt::MetaModifier)
        trigger += QStringLiteral("LOGO+");
    return trigger + key;
}

PortalShortcutList portal_shortcut_entries(const std::vector<PortalShortcut>& shortcuts) {
    PortalShortcutList entries;
    for (const PortalShortcut& s : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), s.description}};
        if (const QString trigger = portal_trigger(s.keys); !trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), trigger);
        entries.push_back({s.id, properties});
    }
    return entries;
}

GlobalShortcutsSupport global_shortcuts_support(const QDBusConnection& bus, std::chrono::milliseconds timeout) {
    GlobalShortcutsSupport support;
    support.version = portal_interface_version(bus, QLatin1String(kGlobalShortcutsInterface), timeout, &support.why);
    return support;
}

QString global_shortcuts_unavailable_text() {
    return QStringLiteral(
        "This desktop does not let programs set global shortcuts.\n"
        "Bind these commands to keys in your desktop's keyboard settings instead:\n"
        "folvane region, folvane fullscreen, folvane upload-region");
}

GlobalShortcutsPortalListener::GlobalShortcutsPortalListener(std::vector<PortalShortcut> shortcuts,
                                                             Callback on_activated, QDBusConnection bus,
                                                             std::chrono::milliseconds timeout)
    : shortcuts_(std::move(shortcuts)),
      on_activated_(std::move(on_activated)),
      bus_(std::move(bus)),
      timeout_(timeout) {
    register_portal_shortcut_types();
}

GlobalShortcutsPortalListener::~GlobalShortcutsPortalListener() { stop(); }

void GlobalShortcutsPortalListener::start() {
    if (started_)
        return;
    started_ = true;
    if (!bus_.isConnected())
        throw HotkeyError("no D-Bus session bus to reach the desktop's portal");
    const QDBusPendingCall pending =
        bus_.asyncCall(portal_version_query(QLatin1String(kGlobalShortcutsInterface)), int(timeout_.count()));
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        on_version(w->reply());
    });
}

void GlobalShortcutsPortalListener::on_version(const QDBusMessage& reply) {
    if (stopped_)
        return;
    QString why;
    if (portal_version_from_reply(reply, QLatin1String(kGlobalShortcutsInterface), &why) == 0) {
        unavailable_ = true;
        fail(global_shortcuts_unavailable_text() + QStringLiteral("\n(") + why + u')');
        return;
    }

    // Subscribed before the session exists: an activation can only name a session we asked for,
    // and on_activated compares.
    if (!bus_.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                      QLatin1String(kGlobalShortcutsInterface), QStringLiteral("Activated"), this,
                      SLOT(on_activated(QDBusObjectPath, QString, qulonglong, QVariantMap)))) {
        fail(QStringLiteral("cannot listen to the portal's shortcut activations: ") + bus_.lastError().message());
        return;
    }

    PortalRequest* request = make_request();
    connect(request, &PortalRequest::finished, this, &GlobalShortcutsPortalListener::on_session_created);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QLatin1String(kGlobalShortcutsInterface), QStringLiteral("CreateSession"));
    call << QVariantMap{
        {QStringLiteral("handle_token"), request->token()},
        {QStringLiteral("session_handle_token"), new_portal_token()},
        {QStringLiteral("shortcuts"), QVariant::fromValue(portal_shortcut_entries(shortcuts_))},
    };
    request->start(call, timeout_);
}

void GlobalShortcutsPortalListener::stop() {
    if (stopped_ || !started_)
        return;
    stopped_ = true;
    if (request_)
        request_->abandon();
    bus_.disconnect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kGlobalShortcutsInterface),
                    QStringLiteral("Activated"), this,
                    SLOT(on_activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    if (!session_.isEmpty() && bus_.isConnected()) {
        QDBusMessage close = QDBusMessage::createMethodCall(QLatin1String(kPortalService), session_,
                                                            QLatin1String(kSessionInterface), QStringLiteral("Close"));
        close.setAutoStartService(false);
        bus_.send(close);
    }
}

PortalRequest* GlobalShortcutsPortalListener::make_request() {
    auto* request = new PortalRequest(bus_, this);
    connect(request, &PortalRequest::finished, request, &QObject::deleteLater);
    request_ = request;
    return request;
}

void GlobalShortcutsPortalListener::on_session_created(const PortalReply& reply) {
    if (stopped_)
        return;
    if (reply.status != PortalReply::Status::Success) {
        fail(QStringLiteral("the desktop refused the shortcut session: ") +
             (reply.status == PortalReply::Status::CallError ? reply.error : portal_status_text(reply.status)));
        return;
    }
    session_ = session_handle_of(reply.results);
    if (session_.isEmpty()) {
        fail(QStringLiteral("the desktop's answer names no shortcut session"));
        return;
    }
    PortalRequest* request = make_request();
    connect(request, &PortalRequest::finished, this, &GlobalShortcutsPortalListener::on_listed);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QLatin1String(kGlobalShortcutsInterface), QStringLiteral("ListShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(session_))
         << QVariantMap{{QStringLiteral("handle_token"), request->token()}};
    request->start(call, timeout_);
}

void GlobalShortcutsPortalListener::on_listed(const PortalReply& reply) {
    if (stopped_)
        return;
    // A portal that cannot list is asked to bind, which it must support.
    const PortalShortcutList listed =
        reply.status == PortalReply::Status::Success ? shortcut_list_of(reply.results) : PortalShortcutList{};
    QSet<QString> have;
    for (const PortalShortcutEntry& entry : listed)
        have.insert(entry.id);
    const bool all =
        std::all_of(shortcuts_.begin(), shortcuts_.end(), [&](const PortalShortcut& s) { return have.contains(s.id); });
    if (all) {
        emit ready(listed);
        return;
    }
    PortalRequest* request = make_request();
    connect(request, &PortalRequest::finished, this, &GlobalShortcutsPortalListener::on_bound);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QLatin1String(kGlobalShortcutsInterface), QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(portal_shortcut_entries(shortcuts_))
         << QString()  // no parent window
         << QVariantMap{{QStringLiteral("handle_token"), request->token()}};
    request->start(call, timeout_);
}

void GlobalShortcutsPortalListener::on_bound(const PortalReply& reply) {
    if (stopped_)
        return;
    if (reply.status != PortalReply::Status::Success) {
        fail(QStringLiteral("the desktop did not bind the shortcuts: ") +
             (reply.status == PortalReply::Status::CallError ? reply.error : portal_status_text(reply.status)));
        return;
    }
    emit ready(shortcut_list_of(reply.results));
}

void GlobalShortcutsPortalListener::on_activated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                                 const QVariantMap&) {
    if (stopped_ || session_.isEmpty() || session.path() != session_)
        return;
    if (on_activated_)
        on_activated_(id);
}

void GlobalShortcutsPortalListener::fail(const QString& reason) {
    if (stopped_)
        return;
    emit failed(reason);
    if (health_.failed)
        health_.failed(reason, unavailable_ ? global_shortcuts_unavailable_text() : reason);
}

std::unique_ptr<GlobalHotkeyListener> make_portal_hotkey_listener(std::vector<HotkeyBinding> bindings) {
    std::vector<PortalShortcut> shortcuts;
    for (const HotkeyBinding& b : bindings)
        shortcuts.push_back({b.id, b.description, b.keys});
    auto listener = std::make_unique<GlobalShortcutsPortalListener>(
        std::move(shortcuts), [bindings = std::move(bindings)](const QString& id) {
            for (const HotkeyBinding& b : bindings) {
                if (b.id == id) {
                    b.callback();
                    return;
                }
            }
            qCWarning(lcApp).noquote() << "The desktop portal fired an unknown shortcut:" << id;
        });
    QObject::connect(listener.get(), &GlobalShortcutsPortalListener::ready, listener.get(),
                     [] { qCInfo(lcApp) << "Global shortcuts registered through the desktop portal"; });
    return listener;
}

}  // namespace folvane
