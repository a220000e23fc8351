#include "upload/upload_thread.h"

#include "base/failure_hooks.h"

#include <QCoreApplication>
#include <QThread>

#include <pthread.h>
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

}  // namespace

void start_upload_thread(const ServerConfig& server, const QByteArray& image_data, QObject* receiver,
                         std::function<void(QObject*, const UploadResult&)> on_result) {
    QObject* relay = result_relay();
    // Taken here, on the GUI thread; only ever read there, when the result arrives.
    QPointer<QObject> guard(receiver);
    // The thread's own copies: a deep copy of the entry, and bytes detached from the caller's.
    ServerConfig config = server;
    QByteArray bytes(image_data.constData(), image_data.size());

    std::thread worker([relay, guard = std::move(guard), config = std::move(config), bytes = std::move(bytes),
                        on_result = std::move(on_result)]() mutable {
        name_this_thread();
        run_guarded_thread(QStringLiteral("upload"), [&] {
            UploadResult result = upload(config, bytes, QStringLiteral("png"));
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
