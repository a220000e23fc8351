#pragma once
// `folvane upload FILE... [--server NAME_OR_ID] [--copy]`: existing image files through the same
// backends as the editor's upload, one URL per line on standard output.

#include "cli/command_line.h"
#include "settings/settings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace folvane {

// The server to upload to: with an empty `name_or_id` the active server; otherwise the entry with
// that id or, failing that, the one entry with that name.  nullptr with `error` set otherwise.
const ServerConfig* find_upload_server(const Settings& settings, const QString& name_or_id, QString* error);

// One file ready for upload: its bytes as they are and the extension its content calls for.
struct UploadFile {
    QByteArray data;
    QString ext;  // "png" or "jpg"
};

// Reads a PNG or JPEG file (told by its content, not its name).  Nothing, with `error` set, for
// a file that cannot be read or holds anything else.
std::optional<UploadFile> read_upload_file(const QString& path, QString* error);

// The progress bar line for `name` at sent/total bytes, `width` characters of bar.
QString progress_line(const QString& name, qint64 sent, qint64 total, int width = 30);

// Files larger than this get a progress bar (when standard error is a terminal).
inline constexpr qint64 PROGRESS_MIN_BYTES = 1024 * 1024;

int run_upload_command(const CliCommand& command, int& argc, char** argv);

}  // namespace folvane
