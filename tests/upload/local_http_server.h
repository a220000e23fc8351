#pragma once
// A minimal HTTP/1.1 upload endpoint on 127.0.0.1 that runs on the test's GUI thread.  It
// collects each request whole and answers only when the test says so, which lets a test decide
// exactly when an upload finishes (for instance after its editor window is gone).  Because it
// is served by the GUI thread's event loop, an upload that blocked that thread could never
// complete.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace folvane::test {

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray head;  // request line and headers
        QByteArray body;
        QPointer<QTcpSocket> socket;
        bool answered = false;
    };

    explicit LocalHttpServer(QObject* parent = nullptr);
    bool listen();
    int port() const { return int(server_.serverPort()); }
    QString upload_url() const;

    // Requests received in full so far, in arrival order.
    const QList<Request>& requests() const { return requests_; }

    // From the next connection on, takes in at most `bytes` of a request per turn of the event
    // loop's timer, with small socket buffers, so that a large upload takes a while and its
    // sender sees its progress rise step by step.
    void read_slowly(int bytes);

    // Answers request `index` with 200 and {"url": url}, or with `status` and a short text.
    void reply_url(int index, const QString& url);
    void reply_status(int index, int status);

private:
    void on_connection();
    void on_ready_read(QTcpSocket* socket);
    void take(QTcpSocket* socket, const QByteArray& data);
    void read_slow_sockets();
    void send(int index, int status, const QByteArray& content_type, const QByteArray& body);

    QTcpServer server_;
    QList<Request> requests_;
    int slow_bytes_ = 0;
    QTimer slow_timer_;
};

}  // namespace folvane::test
