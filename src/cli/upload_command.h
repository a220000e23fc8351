#pragma once
// `folvane upload FILE... [--server NAME_OR_ID] [--copy]`: existing image files through the same
// backends as the editor's upload, one URL per line on standard output.

#include "cli/command_line.h"
#include "settings/settings.h"
#include "upload/upload_body.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace folvane {

// The server to upload to: with an empty `name_or_id` the active server; otherwise the entry with
// that id or, failing that, the one entry with that name.  nullptr with `error` set otherwise.
const ServerConfig* find_upload_server(const Settings& settings, const QString& name_or_id, QString* error);

// One file ready for upload: the open file, sent as it is while it is read, and the extension
// its content calls for.
struct UploadFile {
    UploadBody body;
    QString ext;  // "png" or "jpg"
};

// Opens a PNG or JPEG file, told by its first bytes (not its name), and checks that it is whole:
// a PNG must reach its IEND chunk (its chunks are walked by their lengths, reading a few bytes of
// each), a JPEG must hold its end marker (FF D9, looked for from the end backwards); what other
// programs append after either is allowed.  Nothing is held in memory beyond a small piece.
// Nothing, with `error` set, for a file that cannot be opened, is not a regular file (a folder, a
// pipe, a device such as /dev/zero), holds anything else, or is cut short.
std::optional<UploadFile> open_upload_file(const QString& path, QString* error);

// The progress bar line for `name` at sent/total bytes, `width` characters of bar.
QString progress_line(const QString& name, qint64 sent, qint64 total, int width = 30);

// Files larger than this get a progress bar (when standard error is a terminal).
inline constexpr qint64 kProgressMinBytes = 1024 * 1024;

int run_upload_command(const CliCommand& command, int& argc, char** argv);

}  // namespace folvane
