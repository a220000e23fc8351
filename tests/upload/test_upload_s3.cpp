// The S3 backend against an endpoint on 127.0.0.1 that recomputes every Signature Version 4 with
// botocore (tests/servers/s3_server.py): path-style PutObject, key prefix and encoding, content
// type, wrong credentials, retries.

#include "server_fixture.h"
#include "upload/upload_backends.h"

#include <QDir>
#include <QTest>

using namespace folvane;
using namespace folvane::test;

namespace {
const char* kKeyId = "AKIDTESTFOLVANE";
const char* kSecret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYtestsecret";
}  // namespace

class TestUploadS3 : public QObject {
    Q_OBJECT

    TestServer server_;
    QString dir_;

    ServerConfig config(int port) const {
        return {
            {"type", "s3"},
            {"endpoint_url", QStringLiteral("http://127.0.0.1:%1/").arg(port).toStdString()},
            {"bucket", "shots-bucket"},
            {"s3_key_id", kKeyId},
            {"s3_key_secret", kSecret},
            {"url_prefix", "https://cdn.test/img/"},
        };
    }

    static QStringList stored_files(const QString& dir) {
        QStringList files;
        QDir root(dir);
        const auto entries = root.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const auto& info : entries)
            if (info.fileName().startsWith(QLatin1String("fv_")) && !info.fileName().endsWith(QLatin1String(".meta")))
                files << info.absoluteFilePath();
        for (const auto& sub : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            files += stored_files(sub.absoluteFilePath());
        return files;
    }

    int requests(const QString& dir) const { return read_file(dir + QStringLiteral("/requests.log")).count('\n'); }

private slots:
    void initTestCase() {
        no_proxies();
        dir_ = scratch_dir(QStringLiteral("s3"));
        QVERIFY2(server_.start(QStringLiteral("s3_server.py"),
                               {dir_, QString::fromLatin1(kKeyId), QString::fromLatin1(kSecret)}),
                 qPrintable(server_.error()));
    }

    void init() {
        QDir(dir_ + QStringLiteral("/shots-bucket")).removeRecursively();
        QFile::remove(dir_ + QStringLiteral("/requests.log"));
    }

    // The object lands under the trimmed prefix, the URL never contains the prefix, and the
    // signature holds for keys that need encoding.
    void stores_object_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("region");  // empty: absent ("auto")
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("folder");
        QTest::newRow("no prefix") << ""
                                   << ""
                                   << "png"
                                   << "";
        QTest::newRow("prefix with slashes") << "/shots/"
                                             << ""
                                             << "png"
                                             << "shots/";
        QTest::newRow("nested prefix, region, jpg") << "a/b"
                                                    << "eu-test-1"
                                                    << "jpg"
                                                    << "a/b/";
        QTest::newRow("prefix needing encoding") << QString::fromUtf8("my shots+1=2~\u00e9") << ""
                                                 << "png" << QString::fromUtf8("my shots+1=2~\u00e9/");
    }
    void stores_object() {
        QFETCH(QString, prefix);
        QFETCH(QString, region);
        QFETCH(QString, ext);
        QFETCH(QString, folder);
        ServerConfig cfg = config(server_.port());
        if (!prefix.isEmpty())
            cfg["prefix"] = prefix.toStdString();
        if (!region.isEmpty())
            cfg["region"] = region.toStdString();
        const UploadResult result = upload(cfg, sample_png(), ext);
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(result.error, QString());
        const QStringList files = stored_files(dir_ + QStringLiteral("/shots-bucket"));
        QCOMPARE(files.size(), 1);
        const QString filename = files[0].section(QLatin1Char('/'), -1);
        QCOMPARE(files[0], dir_ + QStringLiteral("/shots-bucket/") + folder + filename);
        QVERIFY(filename.endsWith(QLatin1Char('.') + ext));
        QCOMPARE(read_file(files[0]), sample_png());
        QCOMPARE(result.url, QStringLiteral("https://cdn.test/img/") + filename);
        const QByteArray meta = read_file(files[0] + QStringLiteral(".meta"));
        QVERIFY2(
            meta.contains(ext == QLatin1String("png") ? "content-type: image/png\n" : "content-type: image/jpeg\n"),
            meta.constData());
        QVERIFY2(meta.contains(("region: " + (region.isEmpty() ? QStringLiteral("auto") : region) + "\n").toUtf8()),
                 meta.constData());
        QVERIFY2(meta.contains("x-amz-content-sha256"), meta.constData());
        QCOMPARE(requests(dir_), 1);
    }

    // A file is hashed and then sent piece by piece as it is read, byte for byte, under a
    // signature that holds; a file that became shorter since it was opened fails the upload
    // with a text that says so, before anything is sent.
    void sends_a_file_data() {
        QTest::addColumn<qint64>("cut_to");  // -1: the file stays whole
        QTest::newRow("whole file") << qint64(-1);
        QTest::newRow("file cut short while sent") << qint64(100000);
    }
    void sends_a_file() {
        QFETCH(qint64, cut_to);
        const QByteArray content = noise_bytes(300000);
        const UploadResult result =
            upload(config(server_.port()),
                   file_body(scratch_dir(QStringLiteral("s3-source")) + "/source.bin", content, cut_to));
        if (cut_to >= 0) {
            QCOMPARE(result.success, false);
            QCOMPARE(result.error, QStringLiteral("The file became shorter while it was sent"));
            QCOMPARE(requests(dir_), 0);
            return;
        }
        QVERIFY2(result.success, qPrintable(result.error));
        const QStringList files = stored_files(dir_ + QStringLiteral("/shots-bucket"));
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(files[0]), content);
    }

    // Wrong credentials are refused by the server, nothing is stored and nothing is retried.
    void wrong_credentials_data() {
        QTest::addColumn<QString>("key_id");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("error_part");
        QTest::newRow("wrong secret") << QString::fromLatin1(kKeyId) << "not-the-secret"
                                      << "SignatureDoesNotMatch";
        QTest::newRow("unknown key id") << "AKIDUNKNOWN" << QString::fromLatin1(kSecret) << "InvalidAccessKeyId";
    }
    void wrong_credentials() {
        QFETCH(QString, key_id);
        QFETCH(QString, secret);
        QFETCH(QString, error_part);
        ServerConfig cfg = config(server_.port());
        cfg["s3_key_id"] = key_id.toStdString();
        cfg["s3_key_secret"] = secret.toStdString();
        const UploadResult result = upload(cfg, sample_png());
        QCOMPARE(result.success, false);
        QCOMPARE(result.url, QString());
        QVERIFY2(result.error.contains(error_part) && result.error.contains(QLatin1String("403")),
                 qPrintable(result.error));
        QVERIFY(stored_files(dir_).isEmpty());
        QCOMPARE(requests(dir_), 1);
    }

    // Throttling (503 SlowDown) is retried at most twice after the first attempt.
    void retries_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("attempts");
        QTest::newRow("two failures then stored") << 2 << true << 3;
        QTest::newRow("three failures: give up") << 3 << false << 3;
    }
    void retries() {
        QFETCH(int, failures);
        QFETCH(bool, success);
        QFETCH(int, attempts);
        const QString dir = scratch_dir(QStringLiteral("s3-retry-%1").arg(failures));
        TestServer flaky;
        QVERIFY2(flaky.start(QStringLiteral("s3_server.py"), {dir, QString::fromLatin1(kKeyId),
                                                              QString::fromLatin1(kSecret), QString::number(failures)}),
                 qPrintable(flaky.error()));
        const UploadResult result = upload(config(flaky.port()), sample_png());
        QCOMPARE(result.success, success);
        QCOMPARE(requests(dir), attempts);
        if (success)
            QCOMPARE(read_file(stored_files(dir).value(0)), sample_png());
        else
            QVERIFY2(result.error.contains(QLatin1String("SlowDown")), qPrintable(result.error));
    }
};

QTEST_GUILESS_MAIN(TestUploadS3)
#include "test_upload_s3.moc"
