// Custom uploader files imported and then used: each upload goes to the real HTTP test server on
// 127.0.0.1 (tests/servers/http_server.py), which tells what it received; the URL comes from its
// reply by the file's template.

#include "server_fixture.h"
#include "upload/sxcu_import.h"
#include "upload/upload_backends.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace folvane;
using namespace folvane::test;

class TestUploadSxcu : public QObject {
    Q_OBJECT

    TestServer server_;
    QString dir_;

    QJsonObject last_request() const {
        return QJsonDocument::fromJson(read_file(dir_ + QStringLiteral("/last_request.json"))).object();
    }

private slots:
    void initTestCase() {
        no_proxies();
        dir_ = scratch_dir(QStringLiteral("sxcu"));
        QVERIFY2(server_.start(QStringLiteral("http_server.py"), {dir_}), qPrintable(server_.error()));
    }

    void init() { QFile::remove(dir_ + QStringLiteral("/last_request.json")); }

    void imported_uploads_data() {
        QTest::addColumn<QString>("file");     // "%1" is the server's "http://127.0.0.1:port"
        QTest::addColumn<QString>("request");  // what the server saw: method, query, parts, headers
        QTest::addColumn<QString>("url");      // "%1" is the file name sent; "" when it fails
        QTest::addColumn<QString>("error");
        QTest::newRow("bearer header, new syntax")
            << R"({"Version": "15.0.0", "Name": "Bearer", "DestinationType": "ImageUploader",
                  "RequestMethod": "POST", "RequestURL": "%1/upload/nested", "Body": "MultipartFormData",
                  "FileFormName": "image", "Headers": {"Authorization": "Bearer t0k3n"},
                  "URL": "<{json:data.link}>"})"
            << R"({"method": "POST", "query": "", "parts": [{"field": "image"}],
                  "headers": {"Authorization": "Bearer t0k3n"}})"
            << "<http://files.test/%1>"
            << "";
        QTest::newRow("form argument, old syntax, nested array, PUT")
            << R"({"Name": "Old", "RequestType": "PUT", "RequestURL": "%1/upload/nested", "FileFormName": "f",
                  "Arguments": {"k": "api key", "z": "2"}, "Headers": {"X-Api-Key": "k3y"},
                  "URL": "$json:data.files[0].url$?id=$json:data.id$"})"
            << R"({"method": "PUT", "parts": [{"field": "k", "value": "api key"}, {"field": "z", "value": "2"},
                                               {"field": "f"}],
                  "headers": {"X-Api-Key": "k3y"}})"
            << "http://files.test/f/%1?id=7"
            << "";
        QTest::newRow("parameters, PATCH, whole reply")
            << R"({"RequestMethod": "PATCH", "RequestURL": "%1/upload/plain?a=1", "FileFormName": "file",
                  "Parameters": {"key": "v&1 =x", "n": "ü"}, "URL": "https://short.test/{response}"})"
            << R"({"method": "PATCH", "query": "a=1&key=v%261%20%3Dx&n=%C3%BC", "parts": [{"field": "file"}]})"
            << "https://short.test/stored"
            << "";
        QTest::newRow("path missing from the reply")
            << R"({"RequestURL": "%1/upload/nested", "FileFormName": "file", "Headers": {"Authorization": "t0k3n-abc"},
                  "URL": "{json:data.files[1].url}"})"
            << R"({"method": "POST"})"
            << ""
            << "The server's reply has nothing at 'data.files[1].url'; it began: {\"data\"";
    }
    void imported_uploads() {
        QFETCH(QString, file);
        QFETCH(QString, request);
        QFETCH(QString, url);
        QFETCH(QString, error);
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server_.port());
        const SxcuImport imported = import_sxcu(file.arg(origin).toUtf8());
        QVERIFY2(imported.ok(), qPrintable(imported.error));

        const UploadResult result = upload(imported.entry, sample_png());
        const QJsonObject seen = last_request();
        QVERIFY2(!seen.isEmpty(), "the server received no request");
        const QJsonArray parts = seen.value(QStringLiteral("parts")).toArray();
        const QString filename = parts.last().toObject().value(QStringLiteral("filename")).toString();
        QVERIFY(!filename.isEmpty());
        QCOMPARE(read_file(dir_ + QLatin1Char('/') + filename), sample_png());

        const QJsonObject want = QJsonDocument::fromJson(request.toUtf8()).object();
        QVERIFY(!want.isEmpty());
        for (auto it = want.begin(); it != want.end(); ++it) {
            if (it.key() == QLatin1String("parts")) {
                const QJsonArray want_parts = it.value().toArray();
                QCOMPARE(parts.size(), want_parts.size());
                for (qsizetype i = 0; i < parts.size(); ++i) {
                    const QJsonObject want_part = want_parts[i].toObject();
                    for (auto field = want_part.begin(); field != want_part.end(); ++field)
                        QCOMPARE(parts[i].toObject().value(field.key()), field.value());
                }
            } else if (it.key() == QLatin1String("headers")) {
                const QJsonObject headers = seen.value(QStringLiteral("headers")).toObject();
                const QJsonObject want_headers = it.value().toObject();
                for (auto header = want_headers.begin(); header != want_headers.end(); ++header)
                    QCOMPARE(headers.value(header.key()), header.value());
            } else {
                QCOMPARE(seen.value(it.key()), it.value());
            }
        }

        if (url.isEmpty()) {
            QCOMPARE(result.success, false);
            QVERIFY2(result.error.contains(error), qPrintable(result.error));
            QVERIFY2(!result.error.contains(QLatin1String("t0k3n")), qPrintable(result.error));
        } else {
            QVERIFY2(result.success, qPrintable(result.error));
            QCOMPARE(result.url, url.arg(filename));
        }
    }
};

QTEST_MAIN(TestUploadSxcu)
#include "test_upload_sxcu.moc"
