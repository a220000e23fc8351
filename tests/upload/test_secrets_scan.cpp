// Wrong passwords, secret keys, header values and an unaccepted private key, each stored the way
// the program stores them (settings file plus the real Secret Service), then used for uploads
// from editor windows against the local test servers.  Afterwards no secret shows anywhere: not
// in settings.json, folvane.log, what the process wrote to its standard error, the error texts of
// the uploads and their toasts, nor in any other file under the home folder.
#include "base/logging.h"
#include "base/paths.h"
#include "editor/editor_window.h"
#include "editor/notification.h"
#include "server_fixture.h"
#include "settings/settings.h"
#include "upload/upload_backends.h"
#include "upload/upload_support.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <future>

using namespace folvane;
using namespace folvane::test;

namespace {

struct Secret {
    QString what;
    QByteArray value;
};

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The texts of the toasts a window still holds.
QStringList toast_texts(EditorWindow* w) {
    QStringList out;
    Q_UNUSED(w);  // every toast still shown, this window's among them
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* toast = qobject_cast<ToastNotification*>(widget))
            for (QLabel* label : toast->findChildren<QLabel*>())
                out << label->text();
    return out;
}

}  // namespace

class TestSecretsScan : public QObject {
    Q_OBJECT

    TestServer http_, s3_, ftp_, sftp_;
    QString dir_, stderr_path_;
    int saved_stderr_ = -1;
    QList<Secret> secrets_;

    // Standard error (the descriptor, so that libraries writing to it directly are caught too)
    // goes to a file for the whole test.
    void capture_stderr() {
        stderr_path_ = dir_ + QStringLiteral("/stderr.txt");
        const int fd = open(QFile::encodeName(stderr_path_).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        fflush(stderr);
        saved_stderr_ = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }

    void restore_stderr() {
        if (saved_stderr_ < 0)
            return;
        fflush(stderr);
        dup2(saved_stderr_, STDERR_FILENO);
        close(saved_stderr_);
        saved_stderr_ = -1;
    }

    // The servers the uploads go to, each with a wrong secret.
    QList<ServerConfig> servers(const QString& wrong_key) const {
        const auto secret = [this](int i) { return secrets_[i].value.toStdString(); };
        const std::string http = "http://127.0.0.1:" + std::to_string(http_.port());
        return {
            {{"name", "FTP"},
             {"type", "ftp"},
             {"host", "127.0.0.1"},
             {"port", ftp_.port()},
             {"username", "shooter"},
             {"password", secret(0)},
             {"use_tls", false},
             {"remote_dir", "/"},
             {"url_prefix", ""}},
            {{"name", "SFTP password"},
             {"type", "sftp"},
             {"host", "127.0.0.1"},
             {"port", sftp_.port()},
             {"username", "shooter"},
             {"password", secret(1)},
             {"key_path", ""},
             {"remote_dir", "/"},
             {"url_prefix", ""}},
            // The key file is not the one the server knows; the password beside it is never used.
            {{"name", "SFTP key"},
             {"type", "sftp"},
             {"host", "127.0.0.1"},
             {"port", sftp_.port()},
             {"username", "shooter"},
             {"password", secret(2)},
             {"key_path", wrong_key.toStdString()},
             {"remote_dir", "/"},
             {"url_prefix", ""}},
            {{"name", "S3"},
             {"type", "s3"},
             {"endpoint_url", "http://127.0.0.1:" + std::to_string(s3_.port())},
             {"region", "auto"},
             {"bucket", "shots"},
             {"s3_key_id", "AKIDSCAN"},
             {"s3_key_secret", secret(3)},
             {"prefix", ""},
             {"url_prefix", ""}},
            {{"name", "HTTP refused"},
             {"type", "http"},
             {"upload_url", http + "/upload/404"},
             {"field_name", "file"},
             {"headers", {{"Authorization", secret(4)}}},
             {"response_url_key", "url"},
             {"url_prefix", ""}},
            {{"name", "HTTP bad header"},
             {"type", "http"},
             {"upload_url", http + "/upload"},
             {"field_name", "file"},
             {"headers", {{"X-Upload-Key", secret(5) + "\r\nX-Injected: 1"}}},
             {"response_url_key", "url"},
             {"url_prefix", ""}},
        };
    }

private slots:
    void initTestCase() {
        no_proxies();
        qputenv("FOLVANE_SERVICE_HOST", "uploads.test.invalid");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
        dir_ = scratch_dir(QStringLiteral("secrets-scan"));
        secrets_ = {
            {"FTP password", "Ftp-pw-4c1d-never-shown"},
            {"SFTP password", "Sftp-pw-8e2f-never-shown"},
            {"unused SFTP password", "Sftp-unused-17aa-never-shown"},
            {"S3 secret key", "S3-secret-9b7e-never-shown"},
            {"Authorization header", "Bearer Hdr-3a5c-never-shown"},
            {"X-Upload-Key header", "Hdr-d41b-never-shown"},
        };

        // The private key the program will offer (the server knows a different one).
        const QString ssh = QDir::homePath() + QStringLiteral("/.ssh");
        QVERIFY(QDir().mkpath(ssh));
        for (const QString& name : {QStringLiteral("id_wrong"), QStringLiteral("id_known")})
            QVERIFY(
                run(QStringLiteral("ssh-keygen"), {"-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", ssh + '/' + name}));
        const QList<QByteArray> key_lines = read_file(ssh + QStringLiteral("/id_wrong")).split('\n');
        QVERIFY(key_lines.size() > 4);
        secrets_.append({"private key", key_lines[key_lines.size() / 2].trimmed()});
        write_file(dir_ + QStringLiteral("/authorized_keys"), read_file(ssh + QStringLiteral("/id_known.pub")));

        QVERIFY2(http_.start(QStringLiteral("http_server.py"), {dir_ + QStringLiteral("/http")}),
                 qPrintable(http_.error()));
        QVERIFY2(
            s3_.start(QStringLiteral("s3_server.py"), {dir_ + QStringLiteral("/s3"), "AKIDSCAN", "the-right-secret"}),
            qPrintable(s3_.error()));
        QDir().mkpath(dir_ + QStringLiteral("/ftp"));
        QVERIFY2(
            ftp_.start(QStringLiteral("ftp_server.py"), {dir_ + QStringLiteral("/ftp"), "shooter", "the-right-pw"}),
            qPrintable(ftp_.error()));
        QDir().mkpath(dir_ + QStringLiteral("/sftp"));
        QVERIFY2(sftp_.start(QStringLiteral("sftp_server.py"),
                             {dir_ + QStringLiteral("/sftp"), dir_ + QStringLiteral("/sftp_host.pub"), "shooter",
                              "the-right-pw", dir_ + QStringLiteral("/authorized_keys")}),
                 qPrintable(sftp_.error()));
        const QList<QByteArray> host = read_file(dir_ + QStringLiteral("/sftp_host.pub")).trimmed().split(' ');
        write_file(ssh + QStringLiteral("/known_hosts"), "[127.0.0.1]:" + QByteArray::number(sftp_.port()) + ' ' +
                                                             host.value(0) + ' ' + host.value(1) + '\n');

        settings_path();  // creates the application folder
        QVERIFY(install_log_sink(log_file_path()));
        capture_stderr();
    }

    void cleanupTestCase() {
        restore_stderr();
        remove_log_sink();
    }

    void no_secret_anywhere_after_failed_uploads() {
        // Stored as the upload server dialog stores them.
        Settings settings = load_settings();
        QStringList ids;
        for (ServerConfig server : servers(QDir::homePath() + QStringLiteral("/.ssh/id_wrong")))
            ids << add_server(settings, server);
        const Settings reloaded = load_settings();
        QCOMPARE(reloaded["upload_servers"][1]["password"], secrets_[0].value.toStdString());  // back from the keyring

        // Each server in turn becomes the active one and an editor window uploads to it; the
        // uploads run side by side.
        set_upload_timeouts_for_tests(5, 5);
        QImage image(160, 100, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QList<QPointer<EditorWindow>> windows;
        QStringList texts;
        int results = 0;
        for (const QString& id : ids) {
            Settings s = load_settings();
            s["active_server_id"] = id.toStdString();
            save_settings(s);
            auto* w = new EditorWindow(QPixmap::fromImage(image));
            w->show();
            // Runs right after the window has handled the result and shown its toast.
            connect(w, &EditorWindow::upload_done, w,
                    [&texts, &results, w](bool, const QString&, const QString& error, int) {
                        texts << error << toast_texts(w);
                        ++results;
                    });
            w->upload();
            windows << w;
        }
        // The same uploads straight through the backend, for the full error texts (toasts cut
        // them to 80 characters).
        std::vector<std::future<UploadResult>> direct;
        const QByteArray png = sample_png();
        const Settings stored = load_settings();  // kept alive: the loop walks inside it
        for (const ServerConfig& server : stored["upload_servers"])
            if (server.value("id", "") != "folvane")
                direct.push_back(std::async(std::launch::async, [server, png] { return upload(server, png); }));

        QTRY_COMPARE_WITH_TIMEOUT(results, int(ids.size()), 30000);
        for (auto& future : direct) {
            const UploadResult result = future.get();
            QVERIFY2(!result.success, qPrintable(result.url));
            texts << result.error;
        }
        set_upload_timeouts_for_tests(30, 30);
        for (const auto& w : windows)
            delete w.data();

        restore_stderr();
        QList<QPair<QString, QByteArray>> places = {
            {"settings.json", read_file(settings_path())},
            {"folvane.log", read_file(log_file_path())},
            {"standard error", read_file(stderr_path_)},
            {"error texts", texts.join('\n').toUtf8()},
        };
        QVERIFY(places[0].second.contains("\"password\": \"\""));  // the file does hold the entries
        // Every other file under the home folder: keyrings, caches, configuration.  The private
        // keys themselves are the only files allowed to hold their own text.
        QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(QDir::homePath() + QStringLiteral("/.ssh/id_")))
                places.append({path, read_file(path)});
        }
        for (const auto& [place, content] : places) {
            for (const Secret& secret : std::as_const(secrets_)) {
                // The whole value and any long piece of it.
                QVERIFY2(!content.contains(secret.value), qPrintable(secret.what + " in " + place));
                QVERIFY2(!content.contains(secret.value.right(12)), qPrintable(secret.what + " (its end) in " + place));
            }
        }
        // The texts are there to be scanned: the failures were reported.
        QVERIFY2(texts.join('\n').contains(QLatin1String("Upload Failed")), qPrintable(texts.join('\n')));
    }
};

QTEST_MAIN(TestSecretsScan)
#include "test_secrets_scan.moc"
