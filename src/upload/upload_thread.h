#pragma once
// One short-lived background thread per upload.  It runs the backend on its own copies of the
// server entry and the image bytes and touches nothing else; the result travels back to the
// GUI thread as a queued call, which is dropped when the receiver is gone by then.  The bytes
// may also be made on the thread itself (the PNG encoding of the image), so that the GUI thread
// never waits for them.

#include "upload/upload_backends.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

namespace folvane {

// Progress updates reach the GUI thread no more often than this (and once more when all is sent).
inline constexpr int kUploadProgressIntervalMs = 100;

// Starts the thread and returns at once.  Call on the GUI thread.  `on_result` runs later on
// the GUI thread with the receiver, only if `receiver` still exists then.  `on_progress`, when
// given, runs the same way with the bytes sent so far and the bytes to send (0 while unknown),
// as the backend reports them, throttled to kUploadProgressIntervalMs; all of them run before
// `on_result`.  The thread does not keep the process alive: an upload still running at quit is
// abandoned.
void start_upload_thread(const ServerConfig& server, const QByteArray& image_data, QObject* receiver,
                         std::function<void(QObject* receiver, const UploadResult& result)> on_result,
                         std::function<void(QObject* receiver, qint64 sent, qint64 total)> on_progress = {});

// The same, with the bytes made by `make_bytes` on the upload thread before the upload starts.
// `make_bytes` must not touch GUI objects; when it gives no bytes (or throws) nothing is sent
// and the result is a failure "The image could not be encoded as PNG".  The upload goes ahead
// even when the receiver is destroyed meanwhile; only its result is dropped then.
void start_upload_thread(const ServerConfig& server, std::function<QByteArray()> make_bytes, QObject* receiver,
                         std::function<void(QObject* receiver, const UploadResult& result)> on_result,
                         std::function<void(QObject* receiver, qint64 sent, qint64 total)> on_progress = {});

// What an upload thread sends, made on the thread itself: the body and its extension, or why
// there is nothing to send (`error`, then the result's error).
struct UploadPayload {
    UploadBody body;
    QString ext = QStringLiteral("png");
    QString error;
};

// The same, with the payload made by `make_payload` on the upload thread (which must not touch
// GUI objects; a throw gives a failure "The image could not be encoded as PNG").
void start_payload_upload_thread(const ServerConfig& server, std::function<UploadPayload()> make_payload,
                                 QObject* receiver,
                                 std::function<void(QObject* receiver, const UploadResult& result)> on_result,
                                 std::function<void(QObject* receiver, qint64 sent, qint64 total)> on_progress = {});

}  // namespace folvane
