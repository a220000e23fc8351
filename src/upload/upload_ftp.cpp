// FTP backend: plain FTP, or explicit FTP over TLS (AUTH TLS before the login, certificate and
// host name checked, PBSZ 0 + PROT P for the data channel); one CWD into "remote_dir" exactly as
// stored, MKD and CWD again when that fails, TYPE I and a passive STOR of the body as it is read, then QUIT.

#include "upload/curl_session.h"
#include "upload/server_configs.h"
#include "upload/upload_backends.h"
#include "upload/upload_paths.h"
#include "upload/upload_support.h"

namespace folvane {

UploadResult upload_ftp(const ServerConfig& config, const UploadBody& body, const QString& ext,
                        const UploadProgressFn& progress) {
    return run_upload(ext, [&](const QString& filename) {
        const FtpConfig c = parse_ftp_config(config);
        QByteArray username = c.username.toUtf8();
        QByteArray password = c.password.toUtf8();
        if (username.isEmpty()) {  // the anonymous login
            username = "anonymous";
            if (password.isEmpty())
                password = "anonymous@";
        }
        const QByteArray url = ftp_url(c.host, c.port, c.remote_dir, filename);

        CurlSession curl("ftp");

        curl.report_progress_to(progress);
        curl.set(CURLOPT_URL, url.constData());
        if (c.use_tls) {
            curl.set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl.set(CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        }
        curl.set(CURLOPT_USERNAME, username.constData());
        curl.set(CURLOPT_PASSWORD, password.constData());
        curl.set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        curl.set(CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
        curl.set(CURLOPT_FTPPORT, static_cast<const char*>(nullptr));  // passive mode
        curl.set(CURLOPT_TRANSFERTEXT, 0L);                            // TYPE I
        curl.set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(upload_timeouts().stall_s));
        curl.set(CURLOPT_FORBID_REUSE, 1L);
        curl.set_upload_body(body);

        const CURLcode code = curl.perform();
        if (code == CURLE_USE_SSL_FAILED)  // never falls back to plain text
            throw UploadFailure(
                QStringLiteral("The FTP server refused TLS (AUTH TLS); nothing was sent in plain text"));
        if (code != CURLE_OK)
            throw UploadFailure(curl.error_text(code));
        return url_from_prefix(c.url_prefix, filename);
    });
}

}  // namespace folvane
