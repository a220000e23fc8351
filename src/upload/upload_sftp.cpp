// SFTP backend (libssh): connect, check the host key against ~/.ssh/known_hosts before logging in
// (an unknown or changed key is refused, never accepted), log in with a key file or a password,
// make sure the remote directory exists (creating one level), write the image piece by piece, close.

#include "upload/server_configs.h"
#include "upload/sftp_watchdog.h"
#include "upload/upload_backends.h"
#include "upload/upload_paths.h"
#include "upload/upload_progress.h"
#include "upload/upload_support.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <QDir>

namespace folvane {

namespace {

QString sftp_error_text(int code) {
    switch (code) {
    case SSH_FX_NO_SUCH_FILE:
        return QStringLiteral("No such file or directory");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("Permission denied");
    case SSH_FX_FAILURE:
        return QStringLiteral("The server reported a failure");
    case SSH_FX_BAD_MESSAGE:
        return QStringLiteral("Bad message");
    case SSH_FX_NO_CONNECTION:
        return QStringLiteral("No connection");
    case SSH_FX_CONNECTION_LOST:
        return QStringLiteral("Connection lost");
    case SSH_FX_OP_UNSUPPORTED:
        return QStringLiteral("Operation not supported");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("File already exists");
    case SSH_FX_WRITE_PROTECT:
        return QStringLiteral("Write protected");
    default:
        return QStringLiteral("SFTP error %1").arg(code);
    }
}

QString expand_home(const QString& path) {
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Owns the libssh objects of one upload and frees them in the right order.
class SshConnection {
public:
    SshConnection() : session_(ssh_new()) {
        if (!session_)
            throw UploadFailure(QStringLiteral("Could not start the SSH client"));
    }
    ~SshConnection() {
        if (file)
            sftp_close(file);
        if (sftp)
            sftp_free(sftp);
        if (connected)
            ssh_disconnect(session_);
        ssh_free(session_);
    }
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    ssh_session session() const { return session_; }
    QString error() const { return QString::fromUtf8(ssh_get_error(session_)); }

    sftp_session sftp = nullptr;
    sftp_file file = nullptr;
    bool connected = false;

private:
    ssh_session session_;
};

}  // namespace

UploadResult upload_sftp(const ServerConfig& config, const UploadBody& body, const QString& ext,
                         const UploadProgressFn& progress) {
    return run_upload(ext, [&](const QString& filename) {
        const SftpConfig c = parse_sftp_config(config);
        const QString& host = c.host;
        const int port = c.port;
        const QString& username = c.username;
        const QString& key_path = c.key_path;
        const SftpTarget target = sftp_target(c.remote_dir, filename);
        const UploadTimeouts timeouts = upload_timeouts();

        SshConnection ssh;
        ssh_session s = ssh.session();
        const QByteArray host_bytes = host.toUtf8();
        const QByteArray user_bytes = username.toUtf8();
        const QByteArray known_hosts = (QDir::homePath() + QStringLiteral("/.ssh/known_hosts")).toLocal8Bit();
        const long timeout_s = timeouts.connect_s;
        const bool no = false;
        const int verbosity = SSH_LOG_NOLOG;
        // The user's ~/.ssh/config is not read: the entry alone says where and how to connect.
        if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) < 0 ||
            ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity) < 0 ||
            ssh_options_set(s, SSH_OPTIONS_HOST, host_bytes.constData()) < 0 ||
            ssh_options_set(s, SSH_OPTIONS_PORT, &port) < 0 ||
            ssh_options_set(s, SSH_OPTIONS_USER, user_bytes.constData()) < 0 ||
            ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known_hosts.constData()) < 0 ||
            ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout_s) < 0)
            throw UploadFailure(ssh.error());

        // The watchdog cuts the connection when a step makes no progress for the stall time-out
        // (libssh's own time-out covers connecting but not every later wait).
        SftpWatchdog watchdog(timeouts.stall_s);
        if (ssh_connect(s) != SSH_OK)
            throw UploadFailure(watchdog.fired() ? watchdog.text() : ssh.error());
        ssh.connected = true;
        watchdog.watch(ssh_get_fd(s));

        switch (ssh_session_is_known_server(s)) {
        case SSH_KNOWN_HOSTS_OK:
            break;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            throw UploadFailure(QStringLiteral("The host key of '%1' differs from the one in ~/.ssh/known_hosts; "
                                               "refusing to connect")
                                    .arg(host));
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            throw UploadFailure(QStringLiteral("The host '%1' is not listed in ~/.ssh/known_hosts; "
                                               "refusing to connect to an unknown host")
                                    .arg(host));
        case SSH_KNOWN_HOSTS_ERROR:
        default:
            throw UploadFailure(QStringLiteral("Could not check the host key of '%1': %2").arg(host, ssh.error()));
        }
        watchdog.progress();

        // Asking for the "none" method first makes libssh take in the server's extension info
        // (its accepted signature algorithms) before a key is used; without it an RSA key may be
        // refused locally at random, depending on when that message arrives.
        int auth = ssh_userauth_none(s, nullptr);
        if (auth == SSH_AUTH_SUCCESS) {
            // The server asks for no credentials.
        } else if (auth == SSH_AUTH_ERROR) {
            throw UploadFailure(watchdog.fired() ? watchdog.text() : ssh.error());
        } else if (!key_path.isEmpty()) {
            const QByteArray path = QDir::toNativeSeparators(expand_home(key_path)).toLocal8Bit();
            ssh_key key = nullptr;
            if (ssh_pki_import_privkey_file(path.constData(), nullptr, nullptr, nullptr, &key) != SSH_OK || !key)
                throw UploadFailure(QStringLiteral("Could not read the private key '%1' "
                                                   "(a key without passphrase is needed)")
                                        .arg(key_path));
            auth = ssh_userauth_publickey(s, nullptr, key);
            ssh_key_free(key);
        } else {
            const QByteArray password = c.password.toUtf8();
            auth = ssh_userauth_password(s, nullptr, password.constData());
        }
        if (auth != SSH_AUTH_SUCCESS) {
            if (watchdog.fired())
                throw UploadFailure(watchdog.text());
            const QString detail = auth == SSH_AUTH_ERROR ? ssh.error() : QString();
            throw UploadFailure(QStringLiteral("Authentication failed for user '%1' on '%2'").arg(username, host) +
                                (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
        }
        watchdog.progress();

        auto sftp_failure = [&](const QString& what) {
            if (watchdog.fired())
                return UploadFailure(watchdog.text());
            const int code = ssh.sftp ? sftp_get_error(ssh.sftp) : SSH_FX_OK;
            const QString detail = code != SSH_FX_OK ? sftp_error_text(code) : ssh.error();
            return UploadFailure(what + QStringLiteral(": ") + detail);
        };

        ssh.sftp = sftp_new(s);
        if (!ssh.sftp)
            throw sftp_failure(QStringLiteral("Could not open the SFTP channel"));
        if (sftp_init(ssh.sftp) != SSH_OK)
            throw sftp_failure(QStringLiteral("Could not start SFTP"));
        watchdog.progress();

        const QByteArray dir = target.directory.toUtf8();
        sftp_attributes attributes = sftp_stat(ssh.sftp, dir.constData());
        if (attributes) {
            sftp_attributes_free(attributes);
        } else if (sftp_get_error(ssh.sftp) == SSH_FX_NO_SUCH_FILE) {
            watchdog.progress();
            if (sftp_mkdir(ssh.sftp, dir.constData(), 0755) != SSH_OK)
                throw sftp_failure(QStringLiteral("Could not create the remote directory '%1'").arg(target.directory));
        } else {
            throw sftp_failure(QStringLiteral("Could not check the remote directory '%1'").arg(target.directory));
        }
        watchdog.progress();

        const QByteArray path = target.path.toUtf8();
        ssh.file = sftp_open(ssh.sftp, path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!ssh.file)
            throw sftp_failure(QStringLiteral("Could not create '%1'").arg(target.path));
        constexpr qint64 kChunk = 32 * 1024;
        char chunk[kChunk];
        for (qint64 offset = 0; offset < body.size();) {
            watchdog.progress();
            QString read_error;
            const qint64 n = body.read_at(offset, chunk, kChunk, &read_error);
            if (n <= 0)
                throw UploadFailure(read_error.isEmpty() ? QStringLiteral("The image could not be read") : read_error);
            for (qint64 sent = 0; sent < n;) {
                const ssize_t written = sftp_write(ssh.file, chunk + sent, static_cast<size_t>(n - sent));
                if (written <= 0)
                    throw sftp_failure(QStringLiteral("Could not write '%1'").arg(target.path));
                sent += written;
                offset += written;
                report_progress(progress, offset, body.size());
            }
        }
        watchdog.progress();
        const int closed = sftp_close(ssh.file);
        ssh.file = nullptr;
        if (closed != SSH_NO_ERROR)
            throw sftp_failure(QStringLiteral("Could not finish writing '%1'").arg(target.path));
        sftp_free(ssh.sftp);
        ssh.sftp = nullptr;
        watchdog.stop();
        ssh_disconnect(s);
        ssh.connected = false;

        return url_from_prefix(c.url_prefix, filename);
    });
}

}  // namespace folvane
