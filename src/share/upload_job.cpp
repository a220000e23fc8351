#include "share/upload_job.h"

#include "base/logging.h"
#include "settings/credential_store.h"
#include "settings/installation.h"
#include "settings/recent_uploads.h"
#include "upload/upload_thread.h"

#include <QDateTime>
#include <QTimer>

namespace folvane {

UploadJob::UploadJob(const ServerConfig& server, QObject* parent)
    : QObject(parent), server_(server), server_name_(get_string(server, "name")) {}

UploadJob* UploadJob::for_image(const ServerConfig& server, ImageMaker make_image, QObject* parent) {
    auto* job = new UploadJob(server, parent);
    job->make_image_ = std::move(make_image);
    job->ext_ = QStringLiteral("png");
    return job;
}

UploadJob* UploadJob::for_file(const ServerConfig& server, const UploadBody& body, const QString& ext,
                               QObject* parent) {
    auto* job = new UploadJob(server, parent);
    job->file_ = body;
    job->ext_ = ext;
    return job;
}

void UploadJob::start() {
    if (started_)
        return;
    started_ = true;
    // The first step runs from the event loop, so that finished() never comes before start()
    // returned, even for an entry that fails at once.
    QTimer::singleShot(0, this, [this] {
        if (!server_.is_object()) {
            finish({false, {}, QStringLiteral("No upload server is set up"), 0, {}});
            return;
        }
        const QString problem = builtin_service_problem(server_);
        if (!problem.isEmpty()) {
            finish({false, {}, problem, 0, server_name_});
            return;
        }
        secrets_ = missing_secrets(server_);
        read_next_secret();
    });
}

void UploadJob::read_next_secret() {
    if (secrets_.empty()) {
        send();
        return;
    }
    const SecretSlot slot = secrets_.front();
    secrets_.erase(secrets_.begin());
    credential_store().read_async(slot.item, this, [this, slot](const SecretRead& answer) {
        if (!answer.error.isEmpty()) {
            // Sending without the password would fail later with a puzzling login error, or
            // worse, succeed somewhere the user did not mean.
            qCWarning(lcApp).noquote() << "Upload: the server's secrets could not be read:" << answer.error;
            finish({false,
                    {},
                    QStringLiteral("The passwords and keys of the server could not be read from the credential "
                                   "store (") +
                        answer.error + QLatin1Char(')'),
                    0,
                    server_name_});
            return;
        }
        if (answer.value)
            server_[slot.where] = *answer.value;
        read_next_secret();
    });
}

void UploadJob::send() {
    UploadBody file = file_;
    ImageMaker make_image = std::move(make_image_);
    const QString ext = ext_;
    file_ = UploadBody();
    start_payload_upload_thread(
        server_,
        [file, make_image = std::move(make_image), ext]() mutable {
            UploadPayload payload;
            payload.ext = ext;
            if (!make_image) {
                payload.body = file;
                return payload;
            }
            const QByteArray bytes = encode_png_on_export_thread(std::move(make_image));
            if (bytes.isEmpty())
                payload.error = QStringLiteral("The image could not be encoded as PNG");
            else
                payload.body = UploadBody(bytes);
            return payload;
        },
        this,
        [](QObject* receiver, const UploadResult& r) {
            auto* job = static_cast<UploadJob*>(receiver);
            job->finish({r.success, r.url, r.error, r.elapsed_ms, job->server_name_});
        },
        [](QObject* receiver, qint64 sent, qint64 total) {
            emit static_cast<UploadJob*>(receiver)->progress(sent, total);
        });
    // The secrets live on in the upload thread's own copy only.
    server_ = ServerConfig();
}

void UploadJob::finish(const UploadJobResult& result) {
    if (result.success && !record_recent_upload({result.url, QDateTime::currentDateTimeUtc(), result.server_name}))
        qCWarning(lcApp) << "Upload: the recent uploads could not be updated";
    emit finished(result);
    deleteLater();
}

}  // namespace folvane
