// The HTTP backend against a real HTTP server on 127.0.0.1 (tests/servers/http_server.py).

#include "server_fixture.h"
#include "upload/upload_backends.h"
#include "upload/upload_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace folvane;
using namespace folvane::test;

class TestUploadHttp : public QObject {
    Q_OBJECT

    TestServer server_;
    QString dir_;

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/upload").arg(server_.port()); }

    QJsonObject last_request() const {
        return QJsonDocument::fromJson(read_file(dir_ + QStringLiteral("/last_request.json"))).object();
    }

private slots:
    void initTestCase() {
        no_proxies();
        dir_ = scratch_dir(QStringLiteral("http"));
        QVERIFY2(server_.start(QStringLiteral("http_server.py"), {dir_}), qPrintable(server_.error()));
    }

    void init() { QFile::remove(dir_ + QStringLiteral("/last_request.json")); }

    // The reply decides the outcome: JSON with the key, without it, not JSON, error statuses.
    void replies_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("response_url_key");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("url");  // %1 is the generated file name
        QTest::addColumn<QString>("error_part");
        QTest::addColumn<QString>("url_prefix");
        QTest::newRow("url from reply") << ""
                                        << "url" << true << "http://files.test/%1"
                                        << ""
                                        << "https://img.test/s//";
        QTest::newRow("no key: prefix url") << ""
                                            << "" << true << "https://img.test/s/%1"
                                            << ""
                                            << "https://img.test/s//";
        QTest::newRow("reply lacks key") << "nokey"
                                         << "url" << false << ""
                                         << "The server's reply has no 'url' key; it began: {\"other\": \"x\"}"
                                         << "https://img.test/s//";
        QTest::newRow("number under key") << "number"
                                          << "url" << true << "42"
                                          << ""
                                          << "https://img.test/s//";
        QTest::newRow("not JSON, key set") << "plain"
                                           << "url" << false << ""
                                           << "not valid JSON"
                                           << "https://img.test/s//";
        QTest::newRow("not JSON, no key") << "plain"
                                          << "" << true << "https://img.test/s/%1"
                                          << ""
                                          << "https://img.test/s//";
        QTest::newRow("JSON array, key set") << "array"
                                             << "url" << false << ""
                                             << "not a JSON object"
                                             << "https://img.test/s//";
        QTest::newRow("404") << "404"
                             << "url" << false << ""
                             << "404"
                             << "https://img.test/s//";
        QTest::newRow("500") << "500"
                             << "" << false << ""
                             << "500"
                             << "https://img.test/s//";
        // A success needs an address that may go to the clipboard.
        QTest::newRow("empty url") << "emptyurl"
                                   << "url" << false << ""
                                   << "no URL under 'url'; it began: {\"url\": \"\"}"
                                   << "https://img.test/s//";
        QTest::newRow("url with a line break") << "newline"
                                               << "url" << false << ""
                                               << "a URL with a line break or another control character under 'url'"
                                               << "https://img.test/s//";
        QTest::newRow("url with a tab") << "tab"
                                        << "url" << false << ""
                                        << "control character under 'url'"
                                        << "https://img.test/s//";
        QTest::newRow("prefix with a line break") << ""
                                                  << "" << false << ""
                                                  << "The upload gave a URL with a line break"
                                                  << "https://img.test/\ns";
        QTest::newRow("empty prefix is still an address") << ""
                                                          << "" << true << "/%1"
                                                          << ""
                                                          << "";
    }
    void replies() {
        QFETCH(QString, mode);
        QFETCH(QString, response_url_key);
        QFETCH(bool, success);
        QFETCH(QString, url);
        QFETCH(QString, error_part);
        QFETCH(QString, url_prefix);
        const ServerConfig config = {
            {"type", "http"},
            {"upload_url", (base() + (mode.isEmpty() ? QString() : QLatin1Char('/') + mode)).toStdString()},
            {"response_url_key", response_url_key.toStdString()},
            {"url_prefix", url_prefix.toStdString()},
        };
        const UploadResult result = upload(config, sample_png());
        QCOMPARE(result.success, success);
        const QJsonArray parts = last_request().value(QStringLiteral("parts")).toArray();
        QCOMPARE(parts.size(), 1);
        const QString filename = parts[0].toObject().value(QStringLiteral("filename")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^fv_[a-z0-9]{10}\\.png$")).match(filename).hasMatch(),
                 qPrintable(filename));
        // The server stored exactly the bytes sent, whatever it answered.
        QCOMPARE(read_file(dir_ + QLatin1Char('/') + filename), sample_png());
        if (success) {
            QCOMPARE(result.url, url.contains(QLatin1String("%1")) ? url.arg(filename) : url);
            QCOMPARE(result.error, QString());
        } else {
            QCOMPARE(result.url, QString());
            QVERIFY2(result.error.contains(error_part), qPrintable(result.error));
        }
        QVERIFY(result.elapsed_ms >= 0 && result.elapsed_ms < 10000);
    }

    // One part named by "field_name" with the generated file name and the content type; the extra
    // headers reach the server unchanged.
    void form_and_headers() {
        const ServerConfig config = {
            {"type", "http"},
            {"upload_url", base().toStdString()},
            {"field_name", "image"},
            {"headers", {{"Authorization", "Bearer t0k3n=="}, {"X-Upload-Key", "abc-DEF_123"}, {"X-Empty", ""}}},
            {"response_url_key", "url"},
        };
        const UploadResult result = upload(config, sample_png(), QStringLiteral("jpg"));
        QVERIFY2(result.success, qPrintable(result.error));
        const QJsonObject request = last_request();
        const QJsonObject part = request.value(QStringLiteral("parts")).toArray().at(0).toObject();
        QCOMPARE(part.value(QStringLiteral("field")).toString(), QStringLiteral("image"));
        QCOMPARE(part.value(QStringLiteral("content_type")).toString(), QStringLiteral("image/jpeg"));
        QVERIFY(part.value(QStringLiteral("filename")).toString().endsWith(QLatin1String(".jpg")));
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("Authorization")).toString(), QStringLiteral("Bearer t0k3n=="));
        QCOMPARE(headers.value(QStringLiteral("X-Upload-Key")).toString(), QStringLiteral("abc-DEF_123"));
        QVERIFY(headers.contains(QStringLiteral("X-Empty")));
        QVERIFY(
            headers.value(QStringLiteral("Content-Type")).toString().startsWith(QLatin1String("multipart/form-data")));
    }

    // A file is sent piece by piece as it is read, byte for byte; a file that became shorter
    // since it was opened fails the upload with a text that says so.
    void sends_a_file_data() {
        QTest::addColumn<qint64>("cut_to");  // -1: the file stays whole
        QTest::newRow("whole file") << qint64(-1);
        QTest::newRow("file cut short while sent") << qint64(100000);
    }
    void sends_a_file() {
        QFETCH(qint64, cut_to);
        const QByteArray content = noise_bytes(300000);
        const ServerConfig config = {
            {"type", "http"}, {"upload_url", base().toStdString()}, {"response_url_key", "url"}};
        const UploadResult result =
            upload(config, file_body(dir_ + QStringLiteral("/source.bin"), content, cut_to), QStringLiteral("jpg"));
        if (cut_to >= 0) {
            QCOMPARE(result.success, false);
            QCOMPARE(result.error, QStringLiteral("The file became shorter while it was sent"));
            return;
        }
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(read_file(dir_ + QLatin1Char('/') + result.url.section(QLatin1Char('/'), -1)), content);
    }

    // A reply without the URL is shown to the user, but not what the request's headers carried,
    // even when the server echoes them.
    void reply_without_url_hides_the_headers() {
        const ServerConfig config = {
            {"name", "Echo"},
            {"type", "http"},
            {"upload_url", (base() + QStringLiteral("/echo")).toStdString()},
            {"headers", {{"Authorization", "Bearer t0k3n/Secret"}, {"X-Upload-Key", "abc-DEF_123"}}},
            {"response_url_key", "url"},
        };
        const UploadResult result = upload(config, sample_png());
        QCOMPARE(result.success, false);
        QVERIFY2(result.error.startsWith(QLatin1String("The server's reply has no 'url' key; it began: {\"headers\"")),
                 qPrintable(result.error));
        for (const char* secret : {"t0k3n", "Secret", "abc-DEF_123"})
            QVERIFY2(!result.error.contains(QLatin1String(secret)), qPrintable(result.error));
        QVERIFY2(result.error.size() < 400, qPrintable(result.error));
    }

    // A server that takes the request and never answers: the upload ends with an error once the
    // reply time-out passes (shortened here from 30 s to 2 s).
    void server_never_answers() {
        set_upload_timeouts_for_tests(2, 2);
        const ServerConfig config = {{"type", "http"},
                                     {"upload_url", (base() + QStringLiteral("/hang")).toStdString()}};
        const UploadResult result = upload(config, sample_png());
        set_upload_timeouts_for_tests(30, 30);
        QCOMPARE(result.success, false);
        QCOMPARE(result.url, QString());
        QVERIFY(!result.error.isEmpty());
        QVERIFY2(result.elapsed_ms >= 1500 && result.elapsed_ms < 8000, qPrintable(QString::number(result.elapsed_ms)));
    }

    void nothing_listens() {
        TestServer gone;
        QVERIFY(gone.start(QStringLiteral("http_server.py"), {dir_}));
        const int port = gone.port();
        gone.stop();
        const ServerConfig config = {
            {"type", "http"}, {"upload_url", QStringLiteral("http://127.0.0.1:%1/upload").arg(port).toStdString()}};
        const UploadResult result = upload(config, sample_png());
        QCOMPARE(result.success, false);
        QVERIFY2(result.error.contains(QLatin1String("onnect")), qPrintable(result.error));
    }

    // Only http and https are spoken.
    void other_schemes_refused() {
        const ServerConfig config = {{"type", "http"}, {"upload_url", "file:///etc/passwd"}};
        const UploadResult result = upload(config, sample_png());
        QCOMPARE(result.success, false);
        QVERIFY(!result.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUploadHttp)
#include "test_upload_http.moc"
