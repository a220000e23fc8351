#include "instance/instance_server.h"

#include "base/logging.h"
#include "base/timing.h"
#include "instance/instance_protocol.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace folvane {

namespace {
constexpr int kLockWaitMs = 5000;
constexpr int kProbeMs = 1000;
constexpr int kRequestMs = 5000;  // a client that sends no whole line by then is dropped
}  // namespace

bool instance_answers(const QString& socket_path, int timeout_ms) {
    QLocalSocket socket;
    socket.connectToServer(socket_path);
    const bool connected = socket.waitForConnected(timeout_ms);
    if (connected)
        socket.abort();
    return connected;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::on_connection);
}

InstanceServer::Claim InstanceServer::claim(const QString& socket_path) {
    QLockFile lock(socket_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
        error_ = QStringLiteral("the lock file %1 stays taken").arg(lock.fileName());
        return Unavailable;
    }
    if (instance_answers(socket_path, kProbeMs))
        return AlreadyRunning;
    // Nobody answers: whatever is left at the path belongs to an instance that is gone.
    QLocalServer::removeServer(socket_path);
    if (!server_.listen(socket_path)) {
        error_ = server_.errorString();
        return Unavailable;
    }
    return Listening;
}

namespace {
// Where a connection stands, kept on the socket as a property.
constexpr char kStage[] = "folvane_stage";
constexpr char kPending[] = "folvane_pending";  // the request line that was answered "ok"
enum Stage { kAwaitingRequest = 0, kAwaitingConfirmation, kDone };

Stage stage_of(const QLocalSocket* socket) { return Stage(socket->property(kStage).toInt()); }
}  // namespace

void InstanceServer::on_connection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { on_disconnected(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { on_ready_read(socket); });
        // A client that sends no whole request in time is dropped.  Once it has been answered
        // "ok", its connection stays until it confirms or closes: a confirmation already sent
        // must not be lost because this thread was busy past the time limit.
        QTimer::singleShot(kRequestMs, socket, [socket] {
            if (stage_of(socket) == kAwaitingRequest)
                socket->abort();
        });
        if (socket->bytesAvailable() > 0)
            on_ready_read(socket);
    }
}

void InstanceServer::on_disconnected(QLocalSocket* socket) {
    // The last lines may arrive together with the end of the connection.
    on_ready_read(socket);
    if (stage_of(socket) == kAwaitingConfirmation) {
        socket->setProperty(kStage, kDone);
        qCWarning(lcApp).noquote() << "Dropped a request whose sender stopped waiting for the answer:"
                                   << printable_message(socket->property(kPending).toByteArray());
    }
    socket->deleteLater();
}

void InstanceServer::on_ready_read(QLocalSocket* socket) {
    while (stage_of(socket) != kDone) {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= kMaxInstanceMessage) {
                qCWarning(lcApp).noquote()
                    << "Ignored an over-long request on the instance socket:" << printable_message(socket->peek(60));
                socket->setProperty(kStage, kDone);
                socket->abort();
            }
            return;
        }
        QByteArray line = socket->readLine(kMaxInstanceMessage);
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (stage_of(socket) == kAwaitingRequest)
            answer(socket, line);
        else
            confirm_request(socket, line);
    }
    socket->readAll();
}

void InstanceServer::answer(QLocalSocket* socket, const QByteArray& line) {
    const InstanceRequest request = parse_instance_message(line);
    if (request.kind == InstanceRequest::Unknown) {
        socket->setProperty(kStage, kDone);
        socket->write(kInstanceUnknown);
        socket->write("\n");
        socket->disconnectFromServer();
        qCWarning(lcApp).noquote() << "Ignored an unknown request on the instance socket:" << printable_message(line);
        return;
    }
    if (request.kind == InstanceRequest::Action && request.delay_s == 0 && action_check_) {
        if (const QString busy = action_check_(request.action); !busy.isEmpty()) {
            socket->setProperty(kStage, kDone);
            QByteArray reply = kInstanceBusy + busy.toUtf8();
            reply.replace('\n', ' ');
            socket->write(reply + '\n');
            socket->disconnectFromServer();
            qCInfo(lcApp).noquote() << "Refused a request:" << printable_message(line) << "-" << busy;
            return;
        }
    }
    socket->setProperty(kStage, kAwaitingConfirmation);
    socket->setProperty(kPending, line);
    socket->write(kInstanceOk);
    socket->write("\n");
    socket->flush();
}

void InstanceServer::confirm_request(QLocalSocket* socket, const QByteArray& line) {
    timing_mark("instance: request confirmed");
    socket->setProperty(kStage, kDone);
    const QByteArray request_line = socket->property(kPending).toByteArray();
    if (line != kInstanceConfirm) {
        qCWarning(lcApp).noquote() << "Dropped a request that was not confirmed:" << printable_message(request_line)
                                   << "(then got" << printable_message(line) + QLatin1Char(')');
        socket->disconnectFromServer();
        return;
    }
    const InstanceRequest request = parse_instance_message(request_line);
    if (request.kind == InstanceRequest::CaptureFile) {
        start_capture(socket, request);
        return;
    }
    socket->disconnectFromServer();
    switch (request.kind) {
    case InstanceRequest::Action:
        if (request.delay_s > 0)
            emit delayed_action_requested(request.action, request.delay_s);
        else
            emit action_requested(request.action);
        break;
    case InstanceRequest::Copy:
        emit copy_requested(request.value);
        break;
    case InstanceRequest::Edit:
        emit edit_requested(request.files);
        break;
    case InstanceRequest::CaptureFile:
    case InstanceRequest::Unknown:
        break;
    }
}

void InstanceServer::start_capture(QLocalSocket* socket, const InstanceRequest& request) {
    // The socket stays open for the outcome; a sender that closed meanwhile is not told.
    QPointer<QLocalSocket> peer(socket);
    auto answered = std::make_shared<bool>(false);
    CaptureReply reply = [peer, answered](const QString& error) {
        if (*answered)
            return;
        *answered = true;
        if (!peer)
            return;
        QByteArray line = error.isEmpty() ? QByteArray(kInstanceDone) : kInstanceFailed + error.toUtf8();
        line.replace('\n', ' ');
        peer->write(line + '\n');
        peer->disconnectFromServer();
    };
    if (isSignalConnected(QMetaMethod::fromSignal(&InstanceServer::capture_file_requested)))
        emit capture_file_requested(request.value, request.region, reply);
    else
        reply(QStringLiteral("this Folvane cannot capture for other programs"));
}

}  // namespace folvane
