#pragma once
// The single-instance socket: where it lives and the one-line messages it carries.
//
// A request is one line: an action name ("region", "fullscreen", "upload_region") or
// "copy " followed by a text for the clipboard.  The instance answers "ok" or "unknown" on one
// line and closes the connection.

#include <QByteArray>
#include <QString>

namespace folvane {

// The socket in the user's private runtime folder (XDG_RUNTIME_DIR on Linux).
QString instance_socket_path();

inline constexpr int MAX_INSTANCE_MESSAGE = 4096;  // bytes, with the line end
inline constexpr char INSTANCE_OK[] = "ok";
inline constexpr char INSTANCE_UNKNOWN[] = "unknown";

struct InstanceRequest {
    enum Kind { Action, Copy, Unknown };
    Kind kind = Unknown;
    QString value;  // the action name, or the text to copy
};

// One line without its line end.  A text to copy must be one line of UTF-8 without control
// characters; anything else is Unknown.
InstanceRequest parse_instance_message(const QByteArray& line);

// The line for an action or a copy request, without the line end.
QByteArray action_message(const QString& action);
QByteArray copy_message(const QString& text);

// The text a log line may show of a message that was not understood: at most 60 characters,
// control characters escaped.
QString printable_message(const QByteArray& line);

}  // namespace folvane
