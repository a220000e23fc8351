// No password, secret key or header value ever shows in an upload's error text or in a log line,
// whatever fails: wrong credentials, refused connections, bad replies, time-outs.

#include "base/logging.h"
#include "server_fixture.h"
#include "upload/upload_backends.h"
#include "upload/upload_support.h"

#include <QMutex>
#include <QTcpServer>
#include <QTest>

using namespace folvane;
using namespace folvane::test;

namespace {

const QString kPassword = QStringLiteral("Pw-7f3a9c-never-shown");
const QString kSecret = QStringLiteral("Sk-91b2e4-never-shown");
const QString kHeaderValue = QStringLiteral("Hv-c0ffee-never-shown");

QMutex g_lock;
QStringList g_messages;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&g_lock);
    g_messages << message;
}

}  // namespace

class TestUploadSecrets : public QObject {
    Q_OBJECT

    TestServer http_, s3_, ftp_;
    QString log_;

    // Every upload below fails; none may show a secret.
    QList<QPair<QString, ServerConfig>> failing_configs(int silent_port) const {
        const int http = http_.port(), s3 = s3_.port(), ftp = ftp_.port();
        const std::string pw = kPassword.toStdString(), secret = kSecret.toStdString(),
                          header = kHeaderValue.toStdString();
        return {
            {"ftp wrong password",
             {{"type", "ftp"}, {"host", "127.0.0.1"}, {"port", ftp}, {"username", "shooter"}, {"password", pw}}},
            {"ftp silent server",
             {{"type", "ftp"}, {"host", "127.0.0.1"}, {"port", silent_port}, {"username", "u"}, {"password", pw}}},
            {"ftp refused", {{"type", "ftp"}, {"host", "127.0.0.1"}, {"port", 1}, {"username", "u"}, {"password", pw}}},
            {"ftps without tls server",
             {{"type", "ftp"},
              {"host", "127.0.0.1"},
              {"port", ftp},
              {"username", "shooter"},
              {"password", pw},
              {"use_tls", true}}},
            {"sftp refused",
             {{"type", "sftp"}, {"host", "127.0.0.1"}, {"port", 1}, {"username", "u"}, {"password", pw}}},
            {"sftp silent server",
             {{"type", "sftp"}, {"host", "127.0.0.1"}, {"port", silent_port}, {"username", "u"}, {"password", pw}}},
            {"s3 wrong secret",
             {{"type", "s3"},
              {"endpoint_url", "http://127.0.0.1:" + std::to_string(s3)},
              {"bucket", "b"},
              {"s3_key_id", "AKIDTEST"},
              {"s3_key_secret", secret}}},
            {"s3 refused",
             {{"type", "s3"},
              {"endpoint_url", "http://127.0.0.1:1"},
              {"bucket", "b"},
              {"s3_key_id", "AKIDTEST"},
              {"s3_key_secret", secret}}},
            {"http 404",
             {{"type", "http"},
              {"upload_url", "http://127.0.0.1:" + std::to_string(http) + "/upload/404"},
              {"headers", {{"Authorization", header}}},
              {"response_url_key", "url"}}},
            {"http not JSON",
             {{"type", "http"},
              {"upload_url", "http://127.0.0.1:" + std::to_string(http) + "/upload/plain"},
              {"headers", {{"X-Upload-Key", header}}},
              {"response_url_key", "url"}}},
            {"http hang",
             {{"type", "http"},
              {"upload_url", "http://127.0.0.1:" + std::to_string(http) + "/upload/hang"},
              {"headers", {{"X-Upload-Key", header}}}}},
            {"http bad header value",
             {{"type", "http"},
              {"upload_url", "http://127.0.0.1:1/upload"},
              {"headers", {{"X-Upload-Key", header + "\r\nX-Injected: 1"}}}}},
        };
    }

private slots:
    void initTestCase() {
        no_proxies();
        log_ = scratch_dir(QStringLiteral("secrets")) + QStringLiteral("/folvane.log");
        QVERIFY(install_log_sink(log_));
        const QString dir = scratch_dir(QStringLiteral("secrets"));
        QVERIFY2(http_.start(QStringLiteral("http_server.py"), {dir}), qPrintable(http_.error()));
        QVERIFY2(s3_.start(QStringLiteral("s3_server.py"),
                           {dir, QStringLiteral("AKIDTEST"), QStringLiteral("right-secret")}),
                 qPrintable(s3_.error()));
        QDir().mkpath(dir + QStringLiteral("/ftproot"));
        QVERIFY2(ftp_.start(QStringLiteral("ftp_server.py"),
                            {dir + QStringLiteral("/ftproot"), QStringLiteral("shooter"), QStringLiteral("right")}),
                 qPrintable(ftp_.error()));
    }

    void cleanupTestCase() { remove_log_sink(); }

    void no_secret_in_errors_or_log() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        set_upload_timeouts_for_tests(1, 1);
        QtMessageHandler previous = qInstallMessageHandler(capture);
        QStringList errors;
        for (const auto& [name, config] : failing_configs(silent.serverPort())) {
            const UploadResult result = upload(config, sample_png());
            QVERIFY2(!result.success, qPrintable(name));
            QVERIFY2(!result.error.isEmpty(), qPrintable(name));
            errors << name + QStringLiteral(": ") + result.error;
        }
        qInstallMessageHandler(previous);
        set_upload_timeouts_for_tests(30, 30);

        QStringList seen = errors;
        {
            QMutexLocker lock(&g_lock);
            seen += g_messages;
        }
        seen << QString::fromUtf8(read_file(log_));
        for (const QString& text : seen) {
            for (const QString& secret : {kPassword, kSecret, kHeaderValue})
                QVERIFY2(!text.contains(secret) && !text.contains(secret.left(10)), qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestUploadSecrets)
#include "test_upload_secrets.moc"
