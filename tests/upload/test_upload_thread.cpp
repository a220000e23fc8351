// The upload thread against a real HTTP endpoint on 127.0.0.1 served by this test's own event
// loop: results come back on the GUI thread, and a result for a receiver that is gone is dropped.
#include "local_http_server.h"
#include "upload/upload_thread.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QtTest>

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
