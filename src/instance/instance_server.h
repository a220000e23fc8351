#pragma once
// The tray program's single-instance socket.  The first tray program of a user on a display
// listens on it; a later one finds it answering and leaves.  Requests from the command line (one line each,
// see instance_protocol.h) come in here and go out as signals on the GUI thread, once their
// sender has confirmed the "ok"; a request whose sender stopped waiting is dropped.
//
// The socket is reachable by its owner only (QLocalServer::UserAccessOption, inside the user's
// private runtime folder).  A socket left behind by an instance that crashed does not answer;
// it is removed and replaced.  A lock file around the check and the listen keeps two programs
// started at the same moment from both deciding they are the first.

#include "platform/capture_action.h"

#include <QLocalServer>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalSocket;

namespace folvane {

struct InstanceRequest;

class InstanceServer : public QObject {
    Q_OBJECT
public:
    enum Claim {
        Listening,       // this is the instance now
        AlreadyRunning,  // another instance answers on the socket
        Unavailable,     // the socket cannot be set up; see error()
    };

    explicit InstanceServer(QObject* parent = nullptr);

    Claim claim(const QString& socket_path);
    QString error() const { return error_; }

    // How a capture_file request ended: "" when the file was written, else the reason.  May be
    // called later (from the event loop); a sender gone meanwhile is not told.
    using CaptureReply = std::function<void(const QString& error)>;
    // Asked before a capture action without a countdown is answered "ok": "" when it can be taken
    // now, else why not, which the sender gets in a "busy" answer.  Unset: every action is taken.
    using ActionCheck = std::function<QString(CaptureAction action)>;
    void set_action_check(ActionCheck check) { action_check_ = std::move(check); }

signals:
    void action_requested(folvane::CaptureAction action);
    // An action after a countdown of `seconds`.
    void delayed_action_requested(folvane::CaptureAction action, int seconds);
    void copy_requested(const QString& text);
    // Open each of `files` (absolute paths, in the order given) in an editor of its own.
    void edit_requested(const QStringList& files);
    // Write the desktop (or `region` of it; null for all) to the absolute `path`, then call
    // `reply` exactly once.  Nothing connected: the sender is told that nobody could capture.
    void capture_file_requested(const QString& path, const QRect& region, const CaptureReply& reply);

private:
    void on_connection();
    void on_ready_read(QLocalSocket* socket);
    void on_disconnected(QLocalSocket* socket);
    void answer(QLocalSocket* socket, const QByteArray& line);
    void confirm_request(QLocalSocket* socket, const QByteArray& line);
    void start_capture(QLocalSocket* socket, const InstanceRequest& request);

    QLocalServer server_;
    QString error_;
    ActionCheck action_check_;
};

// Whether an instance answers on `socket_path` within `timeout_ms`.
bool instance_answers(const QString& socket_path, int timeout_ms);

}  // namespace folvane
