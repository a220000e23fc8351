#pragma once
// The last uploads, for the tray menu's "Recent Uploads": the public URL, when and to which
// server.  Kept in recent_uploads.json beside settings.json (user-only, replaced atomically), the
// newest first, at most MAX_RECENT_UPLOADS.  Nothing in it is secret: the URL is the public one
// and the server is named, never its address or credentials.
//
// The file is a JSON array of {"url": ..., "time": "2026-12-15T13:05:09Z", "server": ...}.  A
// file that is not that (hand-edited, torn by another program) counts as empty and is logged once
// per reading; the next upload writes a good one.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace folvane {

inline constexpr int MAX_RECENT_UPLOADS = 10;

struct RecentUpload {
    QString url;
    QDateTime time;  // UTC, whole seconds
    QString server;  // the server's name as the settings give it

    friend bool operator==(const RecentUpload&, const RecentUpload&) = default;
};

// The file's content for `uploads` (the first MAX_RECENT_UPLOADS of them).
QByteArray encode_recent_uploads(const QList<RecentUpload>& uploads);

// The uploads in `data` (at most MAX_RECENT_UPLOADS), or nothing with `error` set to what is
// wrong.  Every entry needs a URL without control characters, a valid time and a server string.
std::optional<QList<RecentUpload>> decode_recent_uploads(const QByteArray& data, QString* error);

// <app_data_dir()>/recent_uploads.json
QString recent_uploads_path();

// The uploads in the file, newest first; empty when there is none or it is corrupt (logged).
QList<RecentUpload> load_recent_uploads();

// Puts `upload` first in the file and drops what is beyond the cap; false (logged) when the file
// cannot be written.
bool record_recent_upload(const RecentUpload& upload);

}  // namespace folvane
