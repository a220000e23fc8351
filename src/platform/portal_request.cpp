#include "platform/portal_request.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <atomic>

namespace folvane {

namespace {
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
}  // namespace

QString portal_request_path(const QString& unique_name, const QString& token) {
    QString sender = unique_name;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(QLatin1String(kPortalPath), sender, token);
}

QString new_portal_token() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("folvane%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

QDBusMessage portal_version_query(const QString& interface) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    return get;
}

uint portal_version_from_reply(const QDBusMessage& reply, const QString& interface, QString* why) {
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return 0u;
    };
    if (reply.type() == QDBusMessage::ErrorMessage)
        return fail(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return fail(QStringLiteral("the portal's answer is empty"));
    const QVariant value = qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    bool ok = false;
    const uint version = value.toUInt(&ok);
    if (!ok || version == 0)
        return fail(QStringLiteral("the portal gives no version for ") + interface);
    if (why)
        why->clear();
    return version;
}

uint portal_interface_version(const QDBusConnection& bus, const QString& interface, std::chrono::milliseconds timeout,
                              QString* why) {
    if (!bus.isConnected()) {
        if (why)
            *why = QStringLiteral("no D-Bus session bus");
        return 0;
    }
    return portal_version_from_reply(bus.call(portal_version_query(interface), QDBus::Block, int(timeout.count())),
                                     interface, why);
}

QString portal_status_text(PortalReply::Status status) {
    switch (status) {
    case PortalReply::Status::Success:
        return QStringLiteral("succeeded");
    case PortalReply::Status::Cancelled:
        return QStringLiteral("cancelled");
    case PortalReply::Status::Failed:
        return QStringLiteral("denied or failed");
    case PortalReply::Status::NoAnswer:
        return QStringLiteral("no answer");
    case PortalReply::Status::CallError:
        return QStringLiteral("call failed");
    }
    return {};
}

PortalRequest::PortalRequest(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), token_(new_portal_token()) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        close_request();
        finish({PortalReply::Status::NoAnswer, {}, {}});
    });
}

PortalRequest::~PortalRequest() {
    if (started_ && !done_)
        close_request();
    follow({});
}

void PortalRequest::start(const QDBusMessage& call, std::chrono::milliseconds timeout) {
    if (started_)
        return;
    started_ = true;
    if (!bus_.isConnected()) {
        finish({PortalReply::Status::CallError, {}, QStringLiteral("no D-Bus session bus")});
        return;
    }
    // Subscribed before the call: the portal may answer before its reply reaches us.
    follow(portal_request_path(bus_.baseService(), token_));
    timer_.start(timeout);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, int(timeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        on_call_finished(w);
        w->deleteLater();
    });
}

void PortalRequest::abandon() {
    if (done_)
        return;
    if (started_)
        close_request();
    finish({PortalReply::Status::NoAnswer, {}, {}});
}

void PortalRequest::on_call_finished(QDBusPendingCallWatcher* watcher) {
    if (done_)
        return;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        finish({PortalReply::Status::CallError, {}, error.name() + QStringLiteral(": ") + error.message()});
        return;
    }
    const QString handle = reply.value().path();
    if (!handle.isEmpty() && handle != path_)
        follow(handle);  // a portal from before the predictable paths
}

void PortalRequest::on_response(uint code, const QVariantMap& results) {
    if (done_)
        return;
    PortalReply reply{PortalReply::Status::Failed, results, {}};
    if (code == 0)
        reply.status = PortalReply::Status::Success;
    else if (code == 1)
        reply.status = PortalReply::Status::Cancelled;
    finish(std::move(reply));
}

void PortalRequest::follow(const QString& path) {
    if (!path_.isEmpty()) {
        bus_.disconnect(QLatin1String(kPortalService), path_, QLatin1String(kRequestInterface),
                        QStringLiteral("Response"), this, SLOT(on_response(uint, QVariantMap)));
    }
    path_ = path;
    if (!path_.isEmpty()) {
        bus_.connect(QLatin1String(kPortalService), path_, QLatin1String(kRequestInterface), QStringLiteral("Response"),
                     this, SLOT(on_response(uint, QVariantMap)));
    }
}

void PortalRequest::close_request() {
    if (path_.isEmpty() || !bus_.isConnected())
        return;
    // No reply wanted: the portal may be the reason nothing answers.
    QDBusMessage close = QDBusMessage::createMethodCall(QLatin1String(kPortalService), path_,
                                                        QLatin1String(kRequestInterface), QStringLiteral("Close"));
    close.setAutoStartService(false);
    bus_.send(close);
}

void PortalRequest::finish(PortalReply reply) {
    if (done_)
        return;
    done_ = true;
    timer_.stop();
    follow({});
    emit finished(reply);
}

}  // namespace folvane
