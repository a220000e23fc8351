#pragma once
// The last uploads, for the tray menu's "Recent Uploads": the public URL, when and to which
// server.  Kept in recent_uploads.json beside settings.json (user-only, replaced atomically), the
// newest first, at most kMaxRecentUploads.  Nothing in it is secret: the URL is the public one
// and the server is named, never its address or credentials.
//
// The file is a JSON array of {"url": ..., "time": "2026-12-15T13:05:09Z", "server": ...}.  An
// entry that is not that (hand-edited, written by an older version) is skipped and the others
// are kept; a file that is no JSON array at all (torn by another program) counts as empty.
// Either is logged once per reading; the next upload writes a good file.  An upload whose URL
// is not usable (empty, or with a line break or another control character) is never recorded.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace folvane {

inline constexpr int kMaxRecentUploads = 10;

struct RecentUpload {
    QString url;
    QDateTime time;  // UTC, whole seconds
    QString server;  // the server's name as the settings give it

    friend bool operator==(const RecentUpload&, const RecentUpload&) = default;
};

// The file's content for `uploads` (the first kMaxRecentUploads of them).
QByteArray encode_recent_uploads(const QList<RecentUpload>& uploads);

// The good uploads in `data` (at most kMaxRecentUploads).  A good entry has a usable URL
// (is_usable_url), a valid time and a server string without control characters; the others
// are skipped, and `error` then says which ("entry 2 has no valid time; entry 5 ...").  Nothing,
// with `error` set, when `data` is not a JSON array.  `error` is cleared when all is well.
std::optional<QList<RecentUpload>> decode_recent_uploads(const QByteArray& data, QString* error);

// <app_data_dir()>/recent_uploads.json
QString recent_uploads_path();

// The uploads in the file, newest first; empty when there is none or it is corrupt (logged).
QList<RecentUpload> load_recent_uploads();

// Puts `upload` first in the file and drops what is beyond the cap; false (logged) when its URL is
// not usable (nothing is written then) or the file cannot be written.  Control characters in
// the server's name are written as spaces.
bool record_recent_upload(const RecentUpload& upload);

}  // namespace folvane
