// The FTP backend against pyftpdlib on 127.0.0.1 (tests/servers/ftp_server.py): plain FTP and
// explicit FTP over TLS with a throwaway CA, directories as stored, one level created when missing.

#include "server_fixture.h"
#include "upload/upload_backends.h"
#include "upload/upload_support.h"

#include <QDir>
#include <QTcpServer>
#include <QTest>

using namespace folvane;
using namespace folvane::test;

class TestUploadFtp : public QObject {
    Q_OBJECT

    struct Ftp {
        TestServer server;
        QString dir;
        QString root() const { return dir + QStringLiteral("/root"); }
        QByteArray commands() const { return read_file(dir + QStringLiteral("/ftp_commands.log")); }
        void clear() {
            QDir(root()).removeRecursively();
            QDir().mkpath(root());
            QFile::remove(dir + QStringLiteral("/ftp_commands.log"));
        }
    };
    Ftp plain_, tls_, wrong_host_;

    static bool start(Ftp& ftp, const QString& name, const QStringList& tls_args) {
        ftp.dir = scratch_dir(name);
        ftp.clear();
        QStringList args{ftp.root(), QStringLiteral("shooter"), QStringLiteral("ftp-pa55")};
        for (const QString& arg : tls_args)
            args << (arg == QLatin1String("CERTDIR") ? ftp.dir : arg);
        const bool ok = ftp.server.start(QStringLiteral("ftp_server.py"), args);
        if (!ok)
            qWarning("%s", qPrintable(ftp.server.error()));
        return ok;
    }

    static ServerConfig config(const Ftp& ftp, bool tls) {
        return {
            {"type", "ftp"},
            {"host", "127.0.0.1"},
            {"port", ftp.server.port()},
            {"username", "shooter"},
            {"password", "ftp-pa55"},
            {"use_tls", tls},
            {"remote_dir", "/"},
            {"url_prefix", "https://files.test/pub/"},
        };
    }

    static QStringList stored(const QString& dir) {
        QStringList names;
        const auto files = QDir(dir).entryList({QStringLiteral("fv_*")}, QDir::Files);
        for (const auto& f : files)
            names << f;
        return names;
    }

private slots:
    void initTestCase() {
        no_proxies();
        QVERIFY(start(plain_, QStringLiteral("ftp-plain"), {}));
        QVERIFY(start(tls_, QStringLiteral("ftp-tls"), {QStringLiteral("--tls"), QStringLiteral("CERTDIR")}));
        QVERIFY(start(wrong_host_, QStringLiteral("ftp-wrong-host"),
                      {QStringLiteral("--tls"), QStringLiteral("CERTDIR"), QStringLiteral("--cert-host"),
                       QStringLiteral("other.test")}));
    }

    void init() {
        plain_.clear();
        tls_.clear();
        wrong_host_.clear();
        set_upload_ca_file_for_tests(QString());
    }

    void cleanupTestCase() { set_upload_ca_file_for_tests(QString()); }

    // "remote_dir" goes to the server exactly as stored; a missing directory is made one level deep.
    void stores_file_data() {
        QTest::addColumn<QString>("remote_dir");
        QTest::addColumn<QString>("existing");  // created before the upload, relative to the root
        QTest::addColumn<QString>("folder");    // where the file must land, relative to the root
        QTest::addColumn<QByteArray>("cwd");    // the CWD line the server must see ("" for none)
        QTest::newRow("root") << "/"
                              << ""
                              << "" << QByteArray("CWD /");
        QTest::newRow("existing absolute") << "/incoming"
                                           << "incoming"
                                           << "incoming" << QByteArray("CWD /incoming");
        QTest::newRow("trailing slash as stored") << "pics/"
                                                  << "pics"
                                                  << "pics" << QByteArray("CWD pics/");
        QTest::newRow("missing dir created") << "/fresh"
                                             << ""
                                             << "fresh" << QByteArray("MKD /fresh");
        QTest::newRow("empty stays in login dir") << ""
                                                  << ""
                                                  << "" << QByteArray();
    }
    void stores_file() {
        QFETCH(QString, remote_dir);
        QFETCH(QString, existing);
        QFETCH(QString, folder);
        QFETCH(QByteArray, cwd);
        if (!existing.isEmpty())
            QDir().mkpath(plain_.root() + QLatin1Char('/') + existing);
        ServerConfig cfg = config(plain_, false);
        cfg["remote_dir"] = remote_dir.toStdString();
        const UploadResult result = upload(cfg, sample_png());
        QVERIFY2(result.success, qPrintable(result.error));
        const QString dir = plain_.root() + (folder.isEmpty() ? QString() : QLatin1Char('/') + folder);
        const QStringList files = stored(dir);
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(dir + QLatin1Char('/') + files[0]), sample_png());
        QCOMPARE(result.url, QStringLiteral("https://files.test/pub/") + files[0]);
        const QByteArray commands = plain_.commands();
        if (cwd.isEmpty())
            QVERIFY2(!commands.contains("CWD"), commands.constData());
        else
            QVERIFY2(commands.contains(cwd + "\n"), commands.constData());
        QVERIFY2(commands.contains("TYPE I\n") && commands.contains("STOR " + files[0].toUtf8() + "\n") &&
                     commands.contains("QUIT\n"),
                 commands.constData());
        QVERIFY2(commands.contains("PASV\n") || commands.contains("EPSV\n"), commands.constData());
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
        const UploadResult result =
            upload(config(plain_, false),
                   file_body(scratch_dir(QStringLiteral("ftp-source")) + "/source.bin", content, cut_to));
        if (cut_to >= 0) {
            QCOMPARE(result.success, false);
            QCOMPARE(result.error, QStringLiteral("The file became shorter while it was sent"));
            return;
        }
        QVERIFY2(result.success, qPrintable(result.error));
        const QStringList files = stored(plain_.root());
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(plain_.root() + QLatin1Char('/') + files[0]), content);
    }

    void anonymous_login() {
        ServerConfig cfg = config(plain_, false);
        cfg.erase("username");
        cfg.erase("password");
        const UploadResult result = upload(cfg, sample_png());
        QVERIFY2(result.success, qPrintable(result.error));
        QVERIFY2(plain_.commands().contains("USER anonymous\n"), plain_.commands().constData());
        QCOMPARE(stored(plain_.root()).size(), 1);
    }

    void failures_data() {
        QTest::addColumn<QString>("remote_dir");
        QTest::addColumn<QString>("password");
        QTest::newRow("missing parent") << "/no/such"
                                        << "ftp-pa55";
        QTest::newRow("wrong password") << "/"
                                        << "wrong-pa55";
    }
    void failures() {
        QFETCH(QString, remote_dir);
        QFETCH(QString, password);
        ServerConfig cfg = config(plain_, false);
        cfg["remote_dir"] = remote_dir.toStdString();
        cfg["password"] = password.toStdString();
        const UploadResult result = upload(cfg, sample_png());
        QCOMPARE(result.success, false);
        QCOMPARE(result.url, QString());
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!QDir(plain_.root() + QStringLiteral("/no")).exists());
        QVERIFY(stored(plain_.root()).isEmpty());
    }

    // Explicit TLS with a certificate from a CA the test trusts: AUTH TLS before the login, then
    // PBSZ 0 and PROT P, and the file arrives intact.
    void ftps_trusted() {
        set_upload_ca_file_for_tests(tls_.dir + QStringLiteral("/ca.pem"));
        const UploadResult result = upload(config(tls_, true), sample_png());
        QVERIFY2(result.success, qPrintable(result.error));
        const QStringList files = stored(tls_.root());
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(tls_.root() + QLatin1Char('/') + files[0]), sample_png());
        const QByteArray commands = tls_.commands();
        const qsizetype auth = commands.indexOf("AUTH TLS\n"), user = commands.indexOf("USER shooter\n"),
                        pbsz = commands.indexOf("PBSZ 0\n"), prot = commands.indexOf("PROT P\n"),
                        stor = commands.indexOf("STOR ");
        QVERIFY2(auth >= 0 && auth < user && user < pbsz && pbsz < prot && prot < stor, commands.constData());
    }

    // Certificates that fail verification: a CA the system does not trust, and a trusted CA's
    // certificate for another host name.  Nothing is stored and the password is never sent.
    void ftps_refused_data() {
        QTest::addColumn<bool>("wrong_host");
        QTest::newRow("untrusted CA") << false;
        QTest::newRow("host name mismatch") << true;
    }
    void ftps_refused() {
        QFETCH(bool, wrong_host);
        Ftp& ftp = wrong_host ? wrong_host_ : tls_;
        if (wrong_host)
            set_upload_ca_file_for_tests(ftp.dir + QStringLiteral("/ca.pem"));
        const UploadResult result = upload(config(ftp, true), sample_png());
        QCOMPARE(result.success, false);
        QVERIFY2(result.error.contains(QLatin1String("SSL")) || result.error.contains(QLatin1String("certificate")),
                 qPrintable(result.error));
        QVERIFY(stored(ftp.root()).isEmpty());
        QVERIFY2(!ftp.commands().contains("USER"), ftp.commands().constData());
    }

    // A server that accepts the connection and then says nothing: bounded by the time-out.
    void server_never_answers() {
        QTcpServer silent;  // never accepts: the kernel completes the connection, nobody speaks
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        set_upload_timeouts_for_tests(2, 2);
        ServerConfig cfg = config(plain_, false);
        cfg["port"] = silent.serverPort();
        const UploadResult result = upload(cfg, sample_png());
        set_upload_timeouts_for_tests(30, 30);
        QCOMPARE(result.success, false);
        QVERIFY2(result.elapsed_ms < 8000, qPrintable(QString::number(result.elapsed_ms)));
        QVERIFY(!result.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUploadFtp)
#include "test_upload_ftp.moc"
