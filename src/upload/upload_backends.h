#pragma once
// The upload backends: given one upload server entry, the encoded image and its extension, store
// the image on that server under a new random file name ("fv_" + ten characters + "." + ext) and
// give back the file's public URL.
//
// The image is an UploadBody: the encoded bytes in memory (what the editor sends), or a file read
// piece by piece (what `folvane upload` sends), never copied whole.
//
// Every call is synchronous and self-contained (its own connection, one file, closed again) and
// never throws: every failure comes back as an UploadResult with an error text.  Calls may run on
// any thread, several at once.  No error text and no log line ever holds a password, secret key
// or header value.

#include "upload/upload_body.h"
#include "upload/upload_progress.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <map>
#include <string>

namespace folvane {

// One upload server entry (the same type as in settings.h).
using ServerConfig = nlohmann::ordered_json;

// The outcome of one upload.  `url` is set on success only (and is then usable: not empty, no
// control characters), `error` on failure only.
struct UploadResult {
    bool success = false;
    QString url;
    QString error;
    qint64 elapsed_ms = 0;  // measured with a monotonic clock
};

// `progress`, when given, is called on the uploading thread with the bytes sent so far and the
// bytes to send in all (0 while not known), as the transfer goes.
//
// Runs the backend of the entry's "type".  An entry without a type, or with a type that has no
// backend, gives a failed result that names the server and says so ("The server 'Backup' has no
// type set ...", "... has an unknown type: webdav"), with elapsed_ms 0, and touches no network.
// A successful result always has a usable URL (is_usable_url): an empty URL or one with control
// characters makes the upload fail.
UploadResult upload(const ServerConfig& config, const UploadBody& body, const QString& ext = QStringLiteral("png"),
                    const UploadProgressFn& progress = {});

UploadResult upload_sftp(const ServerConfig& config, const UploadBody& body, const QString& ext = QStringLiteral("png"),
                         const UploadProgressFn& progress = {});
UploadResult upload_ftp(const ServerConfig& config, const UploadBody& body, const QString& ext = QStringLiteral("png"),
                        const UploadProgressFn& progress = {});
UploadResult upload_s3(const ServerConfig& config, const UploadBody& body, const QString& ext = QStringLiteral("png"),
                       const UploadProgressFn& progress = {});
UploadResult upload_http(const ServerConfig& config, const UploadBody& body, const QString& ext = QStringLiteral("png"),
                         const UploadProgressFn& progress = {});

using UploadBackend = UploadResult (*)(const ServerConfig&, const UploadBody&, const QString&, const UploadProgressFn&);

// Server type -> backend: "sftp", "ftp", "s3", "http".
extern const std::map<std::string, UploadBackend> kBackends;

// "fv_" + random_id() + "." + ext; 17 characters for "png".
QString make_filename(const QString& ext = QStringLiteral("png"));

// `length` characters drawn independently and uniformly from "a".."z" followed by "0".."9".
// Safe to call from several threads at once.
QString random_id(int length = 10);

// "image/png" when ext is exactly "png", otherwise "image/jpeg".
QString content_type(const QString& ext);

// The prefix without any trailing "/", then "/" and the file name ("" gives "/" + file name).
QString url_from_prefix(const QString& url_prefix, const QString& filename);

}  // namespace folvane
