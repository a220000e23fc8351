#pragma once
// `folvane edit FILE...`: the running tray program opens each file in an editor of its own (the
// tray program is started first when none runs).  The files are read there, where a file that
// cannot be opened is reported by name while the others open.  The command itself checks only
// what it can see at once: a file that does not exist, a folder or a file it may not read is
// named on standard error and makes the exit status 1 (it is still handed on, so the tray
// program's message names it too).

#include "cli/command_line.h"
#include "instance/instance_client.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace folvane {

// The files as the tray program gets them: absolute (against this process's working folder,
// which the tray program does not share) and clean.
QStringList edit_paths(const QStringList& files);

// Why `path` cannot be opened as seen from here ("no such file", "is a folder", ...); "" when it
// looks readable.
QString edit_file_problem(const QString& path);

// Hands `command`'s files over through `send` (one request line at a time, in order; it answers
// as send_instance_message() does) and reports as described above.  Nothing when the first
// request found no tray program: the caller starts one (or reports) instead.
using EditSender = std::function<Delivery(const QByteArray& message, QString* error)>;
std::optional<int> send_edit_requests(const CliCommand& command, const EditSender& send);

// The whole program's side: starts the tray program when none runs.
int run_edit_command(const CliCommand& command, int& argc, char** argv);

}  // namespace folvane
