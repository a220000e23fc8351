#pragma once
// One call of an xdg-desktop-portal method that answers later through a Request object
// (Screenshot, CreateSession, BindShortcuts, ...).
//
// The handshake: the caller picks a handle_token; the portal makes the Request at
// /org/freedesktop/portal/desktop/request/<sender>/<token>, where <sender> is the caller's unique
// bus name without its ':' and with '.' turned into '_'; the method's reply carries that path and
// the answer comes as the Request's Response(u code, a{sv} results) signal: 0 success,
// 1 cancelled by the user, 2 ended some other way.  A portal may answer before its method reply
// arrives, so the Response is subscribed on the predicted path before the call is sent; an older
// portal that replies with another path is followed there.
//
// PortalRequest runs one such call without blocking: finished() is emitted exactly once, on the
// thread the object lives in, when the Response arrives, when the call itself fails, or when the
// time-out passes with no Response (the Request is then closed, and a later Response ignored).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>

class QDBusPendingCallWatcher;

namespace folvane {

inline constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

// The Request path the portal makes for `token` asked by the connection named `unique_name`
// (":1.42" and "t" give "/org/freedesktop/portal/desktop/request/1_42/t").
QString portal_request_path(const QString& unique_name, const QString& token);

// A handle token no other request of this process uses: "folvane<pid>_<n>".  Tokens are unique
// per connection only, so the process id keeps two programs on one connection apart in logs.
QString new_portal_token();

// The "version" property of the portal's `interface` (e.g. "org.freedesktop.portal.Screenshot"),
// or 0 when the portal does not offer it, with `why` (if given) saying what answered instead:
// no portal service, no such interface, no answer.  A blocking call of at most `timeout`; the
// first call of a session may start the portal.
uint portal_interface_version(const QDBusConnection& bus, const QString& interface, std::chrono::milliseconds timeout,
                              QString* why = nullptr);

// The same in two halves, for callers that must not block: the Properties.Get call to send, and
// the version in its reply (or error), 0 with `why` as above.
QDBusMessage portal_version_query(const QString& interface);
uint portal_version_from_reply(const QDBusMessage& reply, const QString& interface, QString* why = nullptr);

// How a portal request ended.
struct PortalReply {
    enum class Status {
        Success,    // Response 0; `results` holds the method's answer
        Cancelled,  // Response 1: the user said no
        Failed,     // Response 2 (or any other code): the portal gave up, denied, or could not do it
        NoAnswer,   // no Response within the time-out
        CallError,  // the call failed: no portal, no such interface, a malformed reply, ...
    };
    Status status = Status::CallError;
    QVariantMap results;
    QString error;  // for CallError: the D-Bus error's name and message
};

// The words a log or message box uses for `status`: "cancelled", "denied or failed", ...
QString portal_status_text(PortalReply::Status status);

class PortalRequest : public QObject {
    Q_OBJECT
public:
    explicit PortalRequest(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalRequest() override;

    // The token to put into the call's options as "handle_token" before start().
    QString token() const { return token_; }

    // Sends `call` (a method call to the portal whose options carry token()) and waits for its
    // Response for at most `timeout`.  Once per object.
    void start(const QDBusMessage& call, std::chrono::milliseconds timeout);

    // Ends the request now as NoAnswer and asks the portal to close it.  Nothing happens after
    // finished().
    void abandon();

    bool done() const { return done_; }

signals:
    void finished(const folvane::PortalReply& reply);

private slots:
    void on_response(uint code, const QVariantMap& results);

private:
    void on_call_finished(QDBusPendingCallWatcher* watcher);
    void follow(const QString& path);
    void close_request();
    void finish(PortalReply reply);

    QDBusConnection bus_;
    QString token_;
    QString path_;  // the Request path whose Response is subscribed; empty when none
    QTimer timer_;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace folvane
