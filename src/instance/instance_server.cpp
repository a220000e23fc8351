#include "instance/instance_server.h"

#include "base/logging.h"
#include "instance/instance_protocol.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QVariant>

namespace folvane {

namespace {
constexpr int LOCK_WAIT_MS = 5000;
constexpr int PROBE_MS = 1000;
constexpr int REQUEST_MS = 5000;  // a client that sends no whole line by then is dropped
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
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &InstanceServer::_on_connection);
}

InstanceServer::Claim InstanceServer::claim(const QString& socket_path) {
    QLockFile lock(socket_path + QStringLiteral(".lock"));
    if (!lock.tryLock(LOCK_WAIT_MS)) {
        _error = QStringLiteral("the lock file %1 stays taken").arg(lock.fileName());
        return Unavailable;
    }
    if (instance_answers(socket_path, PROBE_MS))
        return AlreadyRunning;
    // Nobody answers: whatever is left at the path belongs to an instance that is gone.
    QLocalServer::removeServer(socket_path);
    if (!_server.listen(socket_path)) {
        _error = _server.errorString();
        return Unavailable;
    }
    return Listening;
}

void InstanceServer::_on_connection() {
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _on_ready_read(socket); });
        QTimer::singleShot(REQUEST_MS, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            _on_ready_read(socket);
    }
}

void InstanceServer::_on_ready_read(QLocalSocket* socket) {
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= MAX_INSTANCE_MESSAGE) {
            qCWarning(lcApp).noquote() << "Ignored an over-long request on the instance socket:"
                                       << printable_message(socket->peek(60));
            socket->abort();
        }
        return;
    }
    QByteArray line = socket->readLine(MAX_INSTANCE_MESSAGE);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    _answer(socket, line);
}

void InstanceServer::_answer(QLocalSocket* socket, const QByteArray& line) {
    socket->setProperty("answered", true);
    const InstanceRequest request = parse_instance_message(line);
    socket->write(request.kind == InstanceRequest::Unknown ? INSTANCE_UNKNOWN : INSTANCE_OK);
    socket->write("\n");
    socket->disconnectFromServer();
    switch (request.kind) {
    case InstanceRequest::Action:
        emit action_requested(request.value);
        break;
    case InstanceRequest::Copy:
        emit copy_requested(request.value);
        break;
    case InstanceRequest::Unknown:
        qCWarning(lcApp).noquote() << "Ignored an unknown request on the instance socket:" << printable_message(line);
        break;
    }
}

}  // namespace folvane
