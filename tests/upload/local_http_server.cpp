#include "local_http_server.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace folvane::test {

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::on_connection);
    connect(&slow_timer_, &QTimer::timeout, this, &LocalHttpServer::read_slow_sockets);
}

void LocalHttpServer::read_slowly(int bytes) {
    slow_bytes_ = bytes;
    slow_timer_.start(5);
}

void LocalHttpServer::read_slow_sockets() {
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        if (socket->property("slow").toBool() && socket->bytesAvailable() > 0)
            take(socket, socket->read(slow_bytes_));
    }
}

bool LocalHttpServer::listen() { return server_.listen(QHostAddress::LocalHost, 0); }

QString LocalHttpServer::upload_url() const { return QStringLiteral("http://127.0.0.1:%1/upload").arg(port()); }

void LocalHttpServer::on_connection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        socket->setProperty("buffer", QByteArray());
        if (slow_bytes_ > 0) {
            // The kernel's buffer would otherwise swallow megabytes at once.
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, slow_bytes_);
            socket->setReadBufferSize(slow_bytes_);
            socket->setProperty("slow", true);
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_ready_read(socket); });
    }
}

void LocalHttpServer::on_ready_read(QTcpSocket* socket) { take(socket, socket->readAll()); }

void LocalHttpServer::take(QTcpSocket* socket, const QByteArray& data) {
    QByteArray buffer = socket->property("buffer").toByteArray() + data;
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    const QByteArray head = buffer.left(end);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
        if (l.toLower().startsWith("expect:")) {
            // libcurl waits for this before sending a large body.
            if (!socket->property("continued").toBool()) {
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                socket->setProperty("continued", true);
            }
        }
    }
    if (buffer.size() - (end + 4) < length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    requests_.append({head, buffer.mid(end + 4, length), socket, false});
}

void LocalHttpServer::send(int index, int status, const QByteArray& content_type, const QByteArray& body) {
    Request& r = requests_[index];
    r.answered = true;
    if (!r.socket)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + content_type +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    r.socket->write(out);
    r.socket->disconnectFromHost();
}

void LocalHttpServer::reply_url(int index, const QString& url) {
    send(index, 200, "application/json",
         QJsonDocument(QJsonObject{{QStringLiteral("url"), url}}).toJson(QJsonDocument::Compact));
}

void LocalHttpServer::reply_status(int index, int status) { send(index, status, "text/plain", "broken"); }

}  // namespace folvane::test
