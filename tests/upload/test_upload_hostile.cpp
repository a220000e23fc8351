// Servers that misbehave: HTTP replies that stall, never end, are huge, redirect or are not HTTP
// at all, and FTP servers that refuse TLS or stop answering during STOR.  Every upload must end
// with a clear failure (or, where the server's trick is harmless, a correct success) within the
// shortened time-outs, never hang, never follow the server elsewhere and never log in without TLS
// when TLS was asked for.  All servers listen on 127.0.0.1 (tests/servers/http_server.py and
// tests/servers/hostile_ftp_server.py).

#include "server_fixture.h"
#include "upload/upload_backends.h"
#include "upload/upload_support.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

using namespace folvane;
using namespace folvane::test;

namespace {

// Time-outs for these tests: connecting 2 s, stall 1 s (so a reply must be complete 2 s after
// the request was sent).  Every case must end well within this bound.
constexpr int kConnectS = 2;
constexpr int kStallS = 1;
constexpr qint64 kBoundMs = 8000;

}  // namespace

class TestUploadHostile : public QObject {
    Q_OBJECT

    TestServer http_;
    QString http_dir_;

    QStringList http_requests() const {
        return QString::fromUtf8(read_file(http_dir_ + QStringLiteral("/requests.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase() {
        no_proxies();
        http_dir_ = scratch_dir(QStringLiteral("hostile-http"));
        QVERIFY2(http_.start(QStringLiteral("http_server.py"), {http_dir_}), qPrintable(http_.error()));
    }
    void init() {
        set_upload_timeouts_for_tests(kConnectS, kStallS);
        QFile::remove(http_dir_ + QStringLiteral("/requests.log"));
    }
    void cleanup() { set_upload_timeouts_for_tests(30, 30); }

    // Broken HTTP replies after the request went through.  `error_part` must appear in the
    // error; an empty one means the upload succeeds with the prefix URL.
    void http_replies_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("response_url_key");
        QTest::addColumn<QString>("error_part");
        QTest::newRow("stalls mid-body") << "stall-body"
                                         << "url"
                                         << "did not answer for 1 seconds";
        QTest::newRow("endless body") << "endless"
                                      << "url"
                                      << "too large (more than 1 MiB)";
        QTest::newRow("5 MiB body") << "huge"
                                    << "url"
                                    << "too large (more than 1 MiB)";
        QTest::newRow("5 MiB body, no key") << "huge"
                                            << ""
                                            << "too large (more than 1 MiB)";
        QTest::newRow("trickles for ever") << "trickle"
                                           << "url"
                                           << "did not finish within 2 seconds";
        QTest::newRow("endless headers") << "endless-headers"
                                         << "url"
                                         << "eader";
        QTest::newRow("truncated body") << "truncated"
                                        << "url"
                                        << "transfer closed";
        QTest::newRow("not HTTP") << "garbage"
                                  << "url"
                                  << "HTTP/0.9";
        QTest::newRow("closes without reply") << "close"
                                              << "url"
                                              << "Empty reply";
        QTest::newRow("multipart reply") << "multipart"
                                         << "url"
                                         << "not valid JSON";
        QTest::newRow("empty body, key set") << "empty"
                                             << "url"
                                             << "not valid JSON";
        QTest::newRow("empty body, no key") << "empty"
                                            << ""
                                            << "";
    }
    void http_replies() {
        QFETCH(QString, mode);
        QFETCH(QString, response_url_key);
        QFETCH(QString, error_part);
        const ServerConfig config = {
            {"type", "http"},
            {"upload_url", QStringLiteral("http://127.0.0.1:%1/upload/%2").arg(http_.port()).arg(mode).toStdString()},
            {"response_url_key", response_url_key.toStdString()},
            {"url_prefix", "https://img.test/s"},
        };
        const UploadResult result = upload(config, sample_png());
        qInfo("%lld ms: %s", result.elapsed_ms, qPrintable(result.error.left(200)));
        QVERIFY2(result.elapsed_ms < kBoundMs, qPrintable(QString::number(result.elapsed_ms)));
        const bool expect_success = mode == QLatin1String("empty") && response_url_key.isEmpty();
        QCOMPARE(result.success, expect_success);
        if (expect_success) {
            QVERIFY2(result.url.startsWith(QLatin1String("https://img.test/s/fv_")), qPrintable(result.url));
            return;
        }
        QCOMPARE(result.url, QString());
        QVERIFY(!result.error.isEmpty());
        QVERIFY2(result.error.contains(error_part), qPrintable(result.error));
        QVERIFY2(result.error.size() < 400, qPrintable(result.error.left(400)));
    }

    // A redirect is never followed for an upload: the upload fails, names the address, and the
    // server sees exactly one request.
    void http_redirect_not_followed_data() {
        QTest::addColumn<int>("status");
        for (int status : {301, 302, 303, 307, 308})
            QTest::newRow(qPrintable(QString::number(status))) << status;
    }
    void http_redirect_not_followed() {
        QFETCH(int, status);
        const ServerConfig config = {
            {"type", "http"},
            {"upload_url",
             QStringLiteral("http://127.0.0.1:%1/upload/redirect-%2").arg(http_.port()).arg(status).toStdString()},
            {"response_url_key", ""},
            {"url_prefix", "https://img.test/s"},
        };
        const UploadResult result = upload(config, sample_png());
        QCOMPARE(result.success, false);
        QCOMPARE(result.url, QString());
        QVERIFY2(result.error.contains(QStringLiteral("redirect (HTTP %1) to /upload").arg(status)),
                 qPrintable(result.error));
        QCOMPARE(http_requests(), QStringList{QStringLiteral("POST /upload/redirect-%1").arg(status)});
    }

    // FTP servers that misbehave.  `stored` says whether the file must arrive intact;
    // `never_sent` lists commands that must not reach the server.
    void ftp_servers_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("error_part");
        QTest::addColumn<QStringList>("never_sent");
        QTest::newRow("refuses AUTH TLS")
            << "no-tls" << true << false << "refused TLS (AUTH TLS)" << QStringList{"USER", "PASS", "STOR"};
        QTest::newRow("silent after STOR data") << "silent-stor" << false << false << "Timed out" << QStringList{};
        QTest::newRow("stops reading STOR data") << "stuck-data" << false << false << "Timed out" << QStringList{};
        QTest::newRow("greeting never ends")
            << "endless-greeting" << false << false << "timeout" << QStringList{"USER"};
        QTest::newRow("PASV names another host") << "pasv-elsewhere" << false << true << "" << QStringList{};
        QTest::newRow("behaves") << "ok" << false << true << "" << QStringList{};
    }
    void ftp_servers() {
        QFETCH(QString, mode);
        QFETCH(bool, tls);
        QFETCH(bool, stored);
        QFETCH(QString, error_part);
        QFETCH(QStringList, never_sent);
        const QString dir = scratch_dir(QStringLiteral("hostile-ftp-") + mode);
        TestServer ftp;
        QVERIFY2(ftp.start(QStringLiteral("hostile_ftp_server.py"), {dir, mode}), qPrintable(ftp.error()));
        // For the server that stops reading: larger than every socket buffer on the way, so that
        // the sender has to wait.
        QByteArray data = sample_png();
        if (mode == QLatin1String("stuck-data")) {
            data = QByteArray(16 << 20, Qt::Uninitialized);
            QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        }
        const ServerConfig config = {
            {"type", "ftp"},          {"host", "127.0.0.1"},
            {"port", ftp.port()},     {"username", "shooter"},
            {"password", "ftp-pa55"}, {"use_tls", tls},
            {"remote_dir", "/"},      {"url_prefix", "https://files.test/pub"},
        };
        const UploadResult result = upload(config, data);
        qInfo("%lld ms: %s", result.elapsed_ms, qPrintable(result.error.left(200)));
        QVERIFY2(result.elapsed_ms < kBoundMs, qPrintable(QString::number(result.elapsed_ms)));
        const QStringList commands =
            QString::fromUtf8(read_file(dir + QStringLiteral("/commands.log"))).split(QLatin1Char('\n'));
        for (const QString& command : never_sent) {
            for (const QString& line : commands)
                QVERIFY2(!line.startsWith(command), qPrintable(commands.join(QLatin1String(" | "))));
        }
        QCOMPARE(result.success, stored);
        if (stored) {
            const QString name = result.url.section(QLatin1Char('/'), -1);
            QVERIFY2(name.startsWith(QLatin1String("fv_")), qPrintable(result.url));
            QCOMPARE(read_file(dir + QLatin1Char('/') + name), data);
        } else {
            QCOMPARE(result.url, QString());
            QVERIFY(!result.error.isEmpty());
            QVERIFY2(result.error.contains(error_part), qPrintable(result.error));
            QVERIFY2(!result.error.contains(QLatin1String("ftp-pa55")), qPrintable(result.error));
        }
    }
};

QTEST_GUILESS_MAIN(TestUploadHostile)
#include "test_upload_hostile.moc"
