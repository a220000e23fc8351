// The SFTP backend against OpenSSH's sshd (key login, tests/servers/sshd_server.py) and an
// asyncssh server (password login, chrooted "/", tests/servers/sftp_server.py) on 127.0.0.1, with
// host keys checked against ~/.ssh/known_hosts of the test's throwaway home.

#include "server_fixture.h"
#include "upload/upload_backends.h"
#include "upload/upload_support.h"

#include <pwd.h>
#include <unistd.h>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

using namespace folvane;
using namespace folvane::test;

class TestUploadSftp : public QObject {
    Q_OBJECT

    QString dir_;          // scratch folder
    QString user_;         // the current user, who logs in to sshd with the key
    TestServer sshd_;      // OpenSSH, key login, SFTP starting in <dir_>/sshd/home
    TestServer asyncssh_;  // password (or key) login, "/" is <dir_>/chroot
    QByteArray known_hosts_;

    QString sshd_home() const { return dir_ + QStringLiteral("/sshd/home"); }
    QString chroot() const { return dir_ + QStringLiteral("/chroot"); }
    static QString known_hosts_path() { return QDir::homePath() + QStringLiteral("/.ssh/known_hosts"); }

    static QByteArray known_hosts_line(int port, const QString& pub_file) {
        const QList<QByteArray> fields = read_file(pub_file).trimmed().split(' ');
        return "[127.0.0.1]:" + QByteArray::number(port) + ' ' + fields.value(0) + ' ' + fields.value(1) + '\n';
    }

    ServerConfig sshd_config(const QString& remote_dir) const {
        return {
            {"type", "sftp"},
            {"host", "127.0.0.1"},
            {"port", sshd_.port()},
            {"username", user_.toStdString()},
            {"key_path", "~/.ssh/id_test_rsa"},
            {"remote_dir", remote_dir.toStdString()},
            {"url_prefix", "https://shots.test/"},
        };
    }

    ServerConfig password_config(const QString& remote_dir, const QString& password) const {
        return {
            {"type", "sftp"},
            {"host", "127.0.0.1"},
            {"port", QString::number(asyncssh_.port()).toStdString()},  // a port given as text
            {"username", "shooter"},
            {"password", password.toStdString()},
            {"key_path", ""},
            {"remote_dir", remote_dir.toStdString()},
        };
    }

    static QStringList stored(const QString& dir) { return QDir(dir).entryList({QStringLiteral("fv_*")}, QDir::Files); }

    static bool run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private slots:
    void initTestCase() {
        dir_ = scratch_dir(QStringLiteral("sftp"));
        const passwd* pw = getpwuid(getuid());
        QVERIFY(pw);
        user_ = QString::fromLocal8Bit(pw->pw_name);
        const QString ssh_dir = QDir::homePath() + QStringLiteral("/.ssh");
        QVERIFY(QDir().mkpath(ssh_dir));
        const QString key = ssh_dir + QStringLiteral("/id_test_rsa");
        QFile::remove(key);
        QFile::remove(key + QStringLiteral(".pub"));
        QVERIFY(run(QStringLiteral("ssh-keygen"),
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
                     QStringLiteral("2048"), QStringLiteral("-N"), QString(), QStringLiteral("-f"), key}));
        const QString authorized = dir_ + QStringLiteral("/authorized_keys");
        write_file(authorized, read_file(key + QStringLiteral(".pub")));

        QDir().mkpath(dir_ + QStringLiteral("/sshd"));
        QVERIFY2(sshd_.start(QStringLiteral("sshd_server.py"), {dir_ + QStringLiteral("/sshd"), authorized}),
                 qPrintable(sshd_.error()));
        QDir().mkpath(chroot());
        QVERIFY2(asyncssh_.start(QStringLiteral("sftp_server.py"),
                                 {chroot(), dir_ + QStringLiteral("/asyncssh_host.pub"), QStringLiteral("shooter"),
                                  QStringLiteral("s3cret-pw"), authorized}),
                 qPrintable(asyncssh_.error()));
        known_hosts_ = known_hosts_line(sshd_.port(), dir_ + QStringLiteral("/sshd/host_key.pub")) +
                       known_hosts_line(asyncssh_.port(), dir_ + QStringLiteral("/asyncssh_host.pub"));
    }

    void init() {
        write_file(known_hosts_path(), known_hosts_);
        QDir(sshd_home()).removeRecursively();
        QDir().mkpath(sshd_home());
        QDir(chroot()).removeRecursively();
        QDir().mkpath(chroot());
    }

    // A file is written piece by piece as it is read, byte for byte; a file that became shorter
    // since it was opened fails the upload with a text that says so.
    void sends_a_file_data() {
        QTest::addColumn<qint64>("cut_to");  // -1: the file stays whole
        QTest::newRow("whole file") << qint64(-1);
        QTest::newRow("file cut short while sent") << qint64(100000);
    }
    void sends_a_file() {
        QFETCH(qint64, cut_to);
        const QByteArray content = noise_bytes(300000);
        const UploadResult result = upload(sshd_config(sshd_home() + QStringLiteral("/www")),
                                           file_body(dir_ + QStringLiteral("/source.bin"), content, cut_to));
        if (cut_to >= 0) {
            QCOMPARE(result.success, false);
            QCOMPARE(result.error, QStringLiteral("The file became shorter while it was sent"));
            return;
        }
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(read_file(sshd_home() + QStringLiteral("/www/") + result.url.section(QLatin1Char('/'), -1)), content);
    }

    // Key login to OpenSSH: absolute and relative directories, one missing level created.
    void key_login_data() {
        QTest::addColumn<QString>("remote_dir");  // %1 is the sshd's home folder
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("folder");
        QTest::newRow("absolute, trailing slash") << "%1/www/"
                                                  << "%1/www"
                                                  << "%1/www";
        QTest::newRow("relative to login dir, created") << "uploads/"
                                                        << ""
                                                        << "%1/uploads";
        QTest::newRow("absolute, created") << "%1/new"
                                           << ""
                                           << "%1/new";
    }
    void key_login() {
        QFETCH(QString, remote_dir);
        QFETCH(QString, existing);
        QFETCH(QString, folder);
        if (!existing.isEmpty())
            QDir().mkpath(existing.arg(sshd_home()));
        const UploadResult result =
            upload(sshd_config(remote_dir.contains(QLatin1String("%1")) ? remote_dir.arg(sshd_home()) : remote_dir),
                   sample_png());
        QVERIFY2(result.success, qPrintable(result.error));
        const QString dir = folder.arg(sshd_home());
        const QStringList files = stored(dir);
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(dir + QLatin1Char('/') + files[0]), sample_png());
        QCOMPARE(result.url, QStringLiteral("https://shots.test/") + files[0]);
        QCOMPARE(result.error, QString());
    }

    void missing_parent_fails() {
        const UploadResult result = upload(sshd_config(sshd_home() + QStringLiteral("/no/deeper")), sample_png());
        QCOMPARE(result.success, false);
        QCOMPARE(result.url, QString());
        QVERIFY2(result.error.contains(QLatin1String("/no/deeper")), qPrintable(result.error));
        QVERIFY(!QDir(sshd_home() + QStringLiteral("/no")).exists());
    }

    // Host keys: nothing is sent to a host that known_hosts does not list or lists with another
    // key, and the error names the host.
    void host_key_refused_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("unknown host") << false;
        QTest::newRow("changed host key") << true;
    }
    void host_key_refused() {
        QFETCH(bool, changed);
        QByteArray hosts;
        if (changed) {
            // Lists the asyncssh server's key under the sshd's address.
            hosts = known_hosts_line(sshd_.port(), dir_ + QStringLiteral("/asyncssh_host.pub"));
        }
        write_file(known_hosts_path(), hosts);
        const UploadResult result = upload(sshd_config(sshd_home()), sample_png());
        QCOMPARE(result.success, false);
        QVERIFY2(result.error.contains(QLatin1String("'127.0.0.1'")), qPrintable(result.error));
        QVERIFY2(result.error.contains(changed ? QLatin1String("differs") : QLatin1String("not listed")),
                 qPrintable(result.error));
        QVERIFY(stored(sshd_home()).isEmpty());
        // An unknown key is never added to the file.
        QCOMPARE(read_file(known_hosts_path()), hosts);
    }

    // Password login; "" and "/" both mean the root directory (here the server's chroot).
    void password_login_data() {
        QTest::addColumn<QString>("remote_dir");
        QTest::newRow("empty is root") << "";
        QTest::newRow("slash is root") << "/";
    }
    void password_login() {
        QFETCH(QString, remote_dir);
        const UploadResult result = upload(password_config(remote_dir, QStringLiteral("s3cret-pw")), sample_png());
        QVERIFY2(result.success, qPrintable(result.error));
        const QStringList files = stored(chroot());
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(chroot() + QLatin1Char('/') + files[0]), sample_png());
        QCOMPARE(result.url, QLatin1Char('/') + files[0]);
    }

    void wrong_password_refused() {
        const UploadResult result =
            upload(password_config(QStringLiteral("/"), QStringLiteral("wrong-pw")), sample_png());
        QCOMPARE(result.success, false);
        QVERIFY2(result.error.contains(QLatin1String("Authentication failed")), qPrintable(result.error));
        QVERIFY(stored(chroot()).isEmpty());
    }

    // With "key_path" set the key alone logs in; the wrong password is not used.
    void key_wins_over_wrong_password() {
        ServerConfig config = password_config(QStringLiteral("/"), QStringLiteral("wrong-pw"));
        config["key_path"] = (QDir::homePath() + QStringLiteral("/.ssh/id_test_rsa")).toStdString();
        const UploadResult result = upload(config, sample_png());
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(stored(chroot()).size(), 1);
    }

    void missing_key_file() {
        ServerConfig config = sshd_config(sshd_home());
        config["key_path"] = "~/.ssh/no_such_key";
        const UploadResult result = upload(config, sample_png());
        QCOMPARE(result.success, false);
        QVERIFY2(result.error.contains(QLatin1String("~/.ssh/no_such_key")), qPrintable(result.error));
    }

    // A server that stops answering after the login: the stalled request is cut off.
    void server_stalls_after_login() {
        set_upload_timeouts_for_tests(2, 2);
        const UploadResult result =
            upload(password_config(QStringLiteral("/hang"), QStringLiteral("s3cret-pw")), sample_png());
        set_upload_timeouts_for_tests(30, 30);
        QCOMPARE(result.success, false);
        QVERIFY2(result.error.contains(QLatin1String("Timed out")), qPrintable(result.error));
        QVERIFY2(result.elapsed_ms >= 1500 && result.elapsed_ms < 8000, qPrintable(QString::number(result.elapsed_ms)));
    }

    // A server that accepts the connection and never speaks: bounded by the time-out.
    void server_never_answers() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        set_upload_timeouts_for_tests(2, 2);
        ServerConfig config = sshd_config(sshd_home());
        config["port"] = silent.serverPort();
        const UploadResult result = upload(config, sample_png());
        set_upload_timeouts_for_tests(30, 30);
        QCOMPARE(result.success, false);
        QVERIFY(!result.error.isEmpty());
        QVERIFY2(result.elapsed_ms < 8000, qPrintable(QString::number(result.elapsed_ms)));
    }
};

QTEST_GUILESS_MAIN(TestUploadSftp)
#include "test_upload_sftp.moc"
