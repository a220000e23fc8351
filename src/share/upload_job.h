#pragma once
// One upload, from the image (or file) to its URL, as a job with one result: the editor, the
// tray's capture-and-upload and `folvane upload` start one and only show what comes back.
//
// start() returns at once; then, without ever waiting on the calling thread:
//  1. the server's secrets that the entry lacks (a record loaded with SecretReading::Later) are
//     read from the credential store, one after another, through its asynchronous reads;
//  2. on the upload thread, the image is made and encoded as PNG (or the file is taken as it
//     is) and the server's backend sends it, reporting progress();
//  3. a success is recorded in the recent uploads (with the server's name);
//  4. finished() is emitted once with the result, and the job deletes itself.
//
// Failures come back as the result's error text, never as an exception: no server entry, a
// built-in service this installation does not set up, a credential store that refuses or does
// not answer (named as such, the secret never), an image that cannot be made, and every failure
// of the backend.
//
// A job belongs to its parent: destroying it (the parent's window closing) drops whatever is
// still to come, progress and result alike, and nothing is recorded; a transfer already under
// way finishes on its own thread unseen.  Call everything on the GUI thread.

#include "output/export_thread.h"
#include "settings/settings.h"
#include "upload/upload_backends.h"

#include <QObject>
#include <QString>

namespace folvane {

// What comes back from one upload job.
struct UploadJobResult {
    bool success = false;
    QString url;            // on success: usable (upload_backends.h)
    QString error;          // on failure: one sentence for the user, no secret in it
    qint64 elapsed_ms = 0;  // of the transfer itself, measured by the backend
    QString server_name;    // the entry's "name" ("" when it has none)
};

class UploadJob : public QObject {
    Q_OBJECT
public:
    // The annotated image, made by `make_image` off the GUI thread and encoded as PNG there.
    static UploadJob* for_image(const ServerConfig& server, ImageMaker make_image, QObject* parent);
    // A file as it is (`ext` "png" or "jpg"), read piece by piece while it is sent.
    static UploadJob* for_file(const ServerConfig& server, const UploadBody& body, const QString& ext, QObject* parent);

    // Starts the job; call once.
    void start();

signals:
    // Bytes sent so far and in all (0 while not known), at most every kUploadProgressIntervalMs.
    void progress(qint64 sent, qint64 total);
    // Once, last.
    void finished(const folvane::UploadJobResult& result);

private:
    UploadJob(const ServerConfig& server, QObject* parent);

    void read_next_secret();
    void send();
    void finish(const UploadJobResult& result);

    ServerConfig server_;  // with its secrets once read; emptied when the upload thread has its copy
    QString server_name_;
    std::vector<SecretSlot> secrets_;  // still to read, in order
    ImageMaker make_image_;
    UploadBody file_;
    QString ext_;
    bool started_ = false;
};

}  // namespace folvane

Q_DECLARE_METATYPE(folvane::UploadJobResult)
