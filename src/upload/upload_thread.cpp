#include "upload/upload_thread.h"

#include "base/failure_hooks.h"
#include "base/logging.h"
#include "upload/upload_progress.h"

#include <QCoreApplication>
#include <QThread>

#include <pthread.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace folvane {

namespace {

// The GUI-thread object that queued results are delivered through.  It is never deleted, so a
// worker that finishes while the application shuts down still posts to a live object.
QObject* result_relay() {
    static QObject* relay = new QObject;
    return relay;
}

void name_this_thread() {
#if defined(Q_OS_MACOS)
    pthread_setname_np("upload");
#elif defined(Q_OS_LINUX)
    pthread_setname_np(pthread_self(), "upload");
#endif
}

// The backend's reports, posted to the GUI thread: the first at once, then at most one per
// interval, and the one that completes the total; a report that repeats the last is dropped.
UploadProgressFn progress_poster(QObject* relay, QPointer<QObject> guard,
                                 std::function<void(QObject*, qint64, qint64)> on_progress) {
    auto sink = std::make_shared<const std::function<void(QObject*, qint64, qint64)>>(std::move(on_progress));
    return [relay, guard = std::move(guard), sink, last = std::optional<std::chrono::steady_clock::time_point>(),
            last_sent = qint64(-1)](qint64 sent, qint64 total) mutable {
        const auto now = std::chrono::steady_clock::now();
        const bool complete = total > 0 && sent >= total;
        if (sent == last_sent)
            return;
        if (!complete && last && now - *last < std::chrono::milliseconds(kUploadProgressIntervalMs))
            return;
        last = now;
        last_sent = sent;
        QMetaObject::invokeMethod(
            relay,
            [guard, sink, sent, total] {
                if (QObject* target = guard.data())
                    (*sink)(target, sent, total);
            },
            Qt::QueuedConnection);
    };
}

}  // namespace

void start_upload_thread(const ServerConfig& server, const QByteArray& image_data, QObject* receiver,
                         std::function<void(QObject*, const UploadResult&)> on_result,
                         std::function<void(QObject*, qint64, qint64)> on_progress) {
    // Bytes detached from the caller's, so the thread owns its copy outright.
    QByteArray bytes(image_data.constData(), image_data.size());
    start_upload_thread(
        server, [bytes = std::move(bytes)]() mutable { return std::move(bytes); }, receiver, std::move(on_result),
        std::move(on_progress));
}

void start_upload_thread(const ServerConfig& server, std::function<QByteArray()> make_bytes, QObject* receiver,
                         std::function<void(QObject*, const UploadResult&)> on_result,
                         std::function<void(QObject*, qint64, qint64)> on_progress) {
    start_payload_upload_thread(
        server,
        [make_bytes = std::move(make_bytes)]() mutable {
            UploadPayload payload;
            QByteArray bytes = make_bytes();
            // The producer and its copy of the image go before the upload's long wait.
            make_bytes = nullptr;
            if (bytes.isEmpty())
                payload.error = QStringLiteral("The image could not be encoded as PNG");
            else
                payload.body = UploadBody(bytes);
            return payload;
        },
        receiver, std::move(on_result), std::move(on_progress));
}

void start_payload_upload_thread(const ServerConfig& server, std::function<UploadPayload()> make_payload,
                                 QObject* receiver, std::function<void(QObject*, const UploadResult&)> on_result,
                                 std::function<void(QObject*, qint64, qint64)> on_progress) {
    QObject* relay = result_relay();
    // Taken here, on the GUI thread; only ever read there, when the result arrives.
    QPointer<QObject> guard(receiver);
    UploadProgressFn progress;
    if (on_progress)
        progress = progress_poster(relay, guard, std::move(on_progress));
    // The thread's own deep copy of the entry.
    ServerConfig config = server;

    std::thread worker([relay, guard = std::move(guard), config = std::move(config),
                        make_payload = std::move(make_payload), on_result = std::move(on_result),
                        progress = std::move(progress)]() mutable {
        name_this_thread();
        run_guarded_thread(QStringLiteral("upload"), [&] {
            UploadPayload payload;
            try {
                payload = make_payload();
            } catch (...) {
                log_current_exception(lcApp(), QtWarningMsg, QStringLiteral("Encoding the upload failed"));
                payload.error = QStringLiteral("The image could not be encoded as PNG");
            }
            make_payload = nullptr;
            UploadResult result;
            if (!payload.error.isEmpty())
                result.error = payload.error;
            else
                result = upload(config, payload.body, payload.ext, progress);
            // The body (the image, or the open file) goes before the result travels.
            payload = UploadPayload();
            QMetaObject::invokeMethod(
                relay,
                [guard = std::move(guard), result = std::move(result), on_result = std::move(on_result)] {
                    if (QObject* target = guard.data())
                        on_result(target, result);
                },
                Qt::QueuedConnection);
        });
    });
    worker.detach();
}

}  // namespace folvane
