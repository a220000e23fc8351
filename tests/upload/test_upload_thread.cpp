// The upload thread against a real HTTP endpoint on 127.0.0.1 served by this test's own event
// loop: results come back on the GUI thread, and a result for a receiver that is gone is dropped.
#include "local_http_server.h"
#include "upload/upload_thread.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QtTest>

#include <new>
#include <optional>

using namespace folvane;
using namespace folvane::test;

namespace {
QByteArray png_bytes() {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(QColor(10, 120, 200));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

ServerConfig http_server(const LocalHttpServer& s) {
    return {{"id", "t1"},
            {"name", "local"},
            {"type", "http"},
            {"upload_url", s.upload_url().toStdString()},
            {"response_url_key", "url"}};
}
}  // namespace

class TestUploadThread : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("all_proxy");
        qunsetenv("ALL_PROXY");
    }

    void result_returns_on_the_gui_thread_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");
        QTest::newRow("stored") << 200 << true;
        QTest::newRow("server error") << 500 << false;
    }
    void result_returns_on_the_gui_thread() {
        QFETCH(int, status);
        QFETCH(bool, success);
        LocalHttpServer server;
        QVERIFY(server.listen());
        QObject receiver;
        int calls = 0;
        UploadResult got;
        QThread* ran_on = nullptr;
        const QByteArray png = png_bytes();
        start_upload_thread(http_server(server), png, &receiver, [&](QObject* r, const UploadResult& result) {
            QCOMPARE(r, &receiver);
            ++calls;
            got = result;
            ran_on = QThread::currentThread();
        });
        // The upload runs while this thread keeps serving events (the server lives here).
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        const auto& request = server.requests().first();
        QVERIFY(request.body.contains(png));
        QVERIFY(request.body.contains("filename=\"fv_"));
        QVERIFY(request.body.contains(".png\""));
        if (status == 200)
            server.reply_url(0, QStringLiteral("https://files.test/a.png"));
        else
            server.reply_status(0, status);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(ran_on, QThread::currentThread());
        QCOMPARE(got.success, success);
        if (success) {
            QCOMPARE(got.url, QStringLiteral("https://files.test/a.png"));
        } else {
            QVERIFY2(got.error.contains(QLatin1String("500")), qPrintable(got.error));
        }
        QTest::qWait(100);
        QCOMPARE(calls, 1);
    }

    void result_for_a_deleted_receiver_is_dropped() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        auto* receiver = new QObject;
        int calls = 0;
        start_upload_thread(http_server(server), png_bytes(), receiver,
                            [&](QObject*, const UploadResult&) { ++calls; });
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        delete receiver;
        server.reply_url(0, QStringLiteral("https://files.test/b.png"));
        // Long enough for the reply to travel back and the queued result to be handled.
        QTest::qWait(1500);
        QCOMPARE(calls, 0);
    }

    // A large upload to a server that reads slowly: the progress reaches the GUI thread in steps
    // that only rise, ends at the whole request, and comes before the result.
    void progress_rises_on_the_gui_thread_before_the_result() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.read_slowly(64 * 1024);
        QByteArray payload(8 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
        QObject receiver;
        QList<QPair<qint64, qint64>> reports;
        int reports_at_result = -1;
        bool all_on_gui_thread = true;
        start_upload_thread(
            http_server(server), payload, &receiver,
            [&](QObject*, const UploadResult&) { reports_at_result = reports.size(); },
            [&](QObject* r, qint64 sent, qint64 total) {
                all_on_gui_thread = all_on_gui_thread && r == &receiver && QThread::currentThread() == thread();
                reports << qMakePair(sent, total);
            });
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 60000);
        const qint64 request_body = server.requests().first().body.size();
        server.reply_url(0, QStringLiteral("https://files.test/big.png"));
        QTRY_VERIFY_WITH_TIMEOUT(reports_at_result >= 0, 10000);
        QVERIFY(all_on_gui_thread);
        QCOMPARE(reports_at_result, reports.size());
        QVERIFY2(reports.size() >= 3, qPrintable(QString::number(reports.size())));
        qint64 previous = -1;
        for (const auto& [sent, total] : std::as_const(reports)) {
            QVERIFY2(sent > previous, qPrintable(QStringLiteral("%1 after %2").arg(sent).arg(previous)));
            previous = sent;
        }
        QVERIFY(reports.last().second >= payload.size());
        QCOMPARE(reports.last().first, reports.last().second);
        QCOMPARE(reports.last().second, request_body);
        // Steps on the way, not only the end.
        QVERIFY(std::any_of(reports.begin(), reports.end(),
                            [&](const auto& r) { return r.first > 0 && r.first < payload.size() / 2; }));
    }

    // Bytes made on the upload thread: they are what is sent, made off the GUI thread, and the
    // upload goes ahead when the receiver is deleted before they are ready.  A producer that
    // gives nothing or throws sends nothing and fails with a message.
    void bytes_made_on_the_upload_thread() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        auto* receiver = new QObject;
        QThread* made_on = nullptr;
        QSemaphore ready;
        int calls = 0;
        const QByteArray png = png_bytes();
        start_upload_thread(
            http_server(server),
            [&] {
                made_on = QThread::currentThread();
                ready.acquire();  // held until the receiver is gone
                return png;
            },
            receiver, [&](QObject*, const UploadResult&) { ++calls; });
        delete receiver;
        ready.release();
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        QVERIFY(made_on && made_on != QThread::currentThread());
        QVERIFY(server.requests().first().body.contains(png));
        server.reply_url(0, QStringLiteral("https://files.test/c.png"));
        QTest::qWait(500);
        QCOMPARE(calls, 0);
    }

    void bytes_that_cannot_be_made_fail_the_upload_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("empty") << false;
        QTest::newRow("throws") << true;
    }
    void bytes_that_cannot_be_made_fail_the_upload() {
        QFETCH(bool, throws);
        LocalHttpServer server;
        QVERIFY(server.listen());
        QObject receiver;
        std::optional<UploadResult> got;
        start_upload_thread(
            http_server(server),
            [throws]() -> QByteArray {
                if (throws)
                    throw std::bad_alloc();
                return {};
            },
            &receiver, [&](QObject*, const UploadResult& r) { got = r; });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000);
        QVERIFY(!got->success);
        QCOMPARE(got->error, QStringLiteral("The image could not be encoded as PNG"));
        QCOMPARE(server.requests().size(), 0);
    }

    void several_uploads_run_at_once() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        QObject receiver;
        QStringList urls;
        for (int i = 0; i < 3; ++i)
            start_upload_thread(http_server(server), png_bytes(), &receiver,
                                [&](QObject*, const UploadResult& r) { urls << r.url; });
        // All three are in flight before any is answered.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 3, 10000);
        for (int i = 2; i >= 0; --i)
            server.reply_url(i, QStringLiteral("https://files.test/%1.png").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(urls.size(), 3, 10000);
        urls.sort();
        QCOMPARE(urls,
                 (QStringList{"https://files.test/0.png", "https://files.test/1.png", "https://files.test/2.png"}));
    }
};

QTEST_MAIN(TestUploadThread)
#include "test_upload_thread.moc"
