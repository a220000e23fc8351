// S3 backend: one PutObject, signed with AWS Signature Version 4 by libcurl, path-style address
// (the bucket in the path), retried at most twice on connection errors, 5xx replies and throttling.

#include "upload/upload_s3.h"
#include "upload/curl_session.h"
#include "upload/upload_backends.h"
#include "upload/upload_paths.h"
#include "upload/upload_support.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <optional>

namespace folvane {

namespace {

constexpr int kS3MaxRetries = 2;

QString xml_element(const QByteArray& body, const char* name) {
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(name)));
    const auto match = re.match(QString::fromUtf8(body));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

bool retryable_transport_error(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_ABORTED_BY_CALLBACK:  // stalled
        return true;
    default:
        return false;
    }
}

bool retryable_reply(long status, const QString& error_code) {
    static const QStringList kThrottling = {
        QStringLiteral("Throttling"),
        QStringLiteral("ThrottlingException"),
        QStringLiteral("ThrottledException"),
        QStringLiteral("RequestThrottledException"),
        QStringLiteral("TooManyRequestsException"),
        QStringLiteral("RequestThrottled"),
        QStringLiteral("RequestLimitExceeded"),
        QStringLiteral("BandwidthLimitExceeded"),
        QStringLiteral("SlowDown"),
        QStringLiteral("RequestTimeout"),
        QStringLiteral("RequestTimeoutException"),
        QStringLiteral("PriorRequestNotComplete"),
    };
    return status >= 500 || status == 429 || kThrottling.contains(error_code);
}

}  // namespace

std::unique_ptr<S3Client> build_s3_client(const ServerConfig& config) {
    return build_s3_client(parse_s3_config(config, true));
}

std::unique_ptr<S3Client> build_s3_client(const S3Config& config) {
    auto client = std::make_unique<S3Client>();
    client->key_id = config.key_id.toUtf8();
    client->secret = config.key_secret.toUtf8();
    client->region = config.region;
    client->endpoint = config.endpoint_url;
    if (client->endpoint.isEmpty())
        client->endpoint = s3_default_endpoint(client->region);
    return client;
}

UploadResult upload_s3(const ServerConfig& config, const UploadBody& body, const QString& ext,
                       const UploadProgressFn& progress) {
    return run_upload(ext, [&](const QString& filename) {
        const S3Config c = parse_s3_config(config);
        const std::unique_ptr<S3Client> client = build_s3_client(c);
        const QString key = s3_object_key(c.prefix, filename);
        const QByteArray url = s3_object_url(client->endpoint, c.bucket, key);
        const QByteArray sigv4 = "aws:amz:" + client->region.toUtf8() + ":s3";
        QString read_error;
        const std::optional<QByteArray> payload_hash = sha256_hex(body, &read_error);
        if (!payload_hash)
            throw UploadFailure(read_error);
        const QByteArray mime_type = content_type(ext).toUtf8();

        for (int attempt = 0;; ++attempt) {
            CurlSession curl("http,https");
            curl.report_progress_to(progress);
            curl.set(CURLOPT_URL, url.constData());
            curl.set(CURLOPT_AWS_SIGV4, sigv4.constData());
            curl.set(CURLOPT_USERNAME, client->key_id.constData());
            curl.set(CURLOPT_PASSWORD, client->secret.constData());
            // libcurl neither adds nor computes the payload hash; it signs this header and uses
            // its value as the hash.  No header-removal entries ("Expect:"): libcurl would sign
            // them without sending them.
            curl.add_header("x-amz-content-sha256: " + *payload_hash);
            curl.add_header("Content-Type: " + mime_type);
            curl.set_upload_body(body);
            curl.collect_reply();

            const CURLcode code = curl.perform();
            QString failure;
            bool retry = false;
            if (code != CURLE_OK) {
                failure = curl.error_text(code);
                retry = retryable_transport_error(code);
            } else {
                const long status = curl.response_code();
                if (status >= 200 && status < 300)
                    break;
                const QString error_code = xml_element(curl.reply(), "Code");
                const QString message = xml_element(curl.reply(), "Message");
                failure = QStringLiteral("S3 error");
                if (!error_code.isEmpty())
                    failure += QLatin1Char(' ') + error_code;
                failure += QStringLiteral(" (HTTP %1)").arg(status);
                if (!message.isEmpty())
                    failure += QStringLiteral(": ") + message;
                retry = retryable_reply(status, error_code);
            }
            if (!retry || attempt >= kS3MaxRetries)
                throw UploadFailure(failure);
            // Exponential back-off with jitter: about 0.1 s, then 0.2 s.
            const int base_ms = 100 << attempt;
            QThread::msleep(
                static_cast<unsigned long>(base_ms / 2 + QRandomGenerator::global()->bounded(base_ms / 2 + 1)));
        }
        return url_from_prefix(c.url_prefix, filename);
    });
}

}  // namespace folvane
