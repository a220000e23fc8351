#pragma once
// The single-instance socket: where it lives and the one-line messages it carries.
//
// A request is one line: an action name ("region", "fullscreen", "upload_region", "window",
// "last_region"), "delay SECONDS ACTION" for a capture after a countdown (ACTION one of "region",
// "fullscreen", "window"; SECONDS from 1 to kMaxCaptureDelayS), "copy "
// followed by a text for the clipboard, or "capture_file " followed by the rectangle to cut out
// ("X,Y,W,H" in image pixels, or "-" for the whole desktop), a space and the absolute path of the
// file to write, or "edit " followed by one or more files to open in editors (see below).  The instance answers
// "unknown" (and closes), "busy " and the reason (and closes: it cannot take the request now, e.g. a capture is still
// waiting for the desktop), or "ok", each on one line.  After "ok" the sender confirms with the line "go" and closes;
// only then does the instance carry out the request.  A capture_file sender stays connected after "go" and gets the
// outcome as one more line, "done" or "failed " and the reason, once the file is written (or not).
//
// The path of a capture_file request is the one the sender resolved: absolute and clean (no
// "." or ".." parts, no doubled "/"), else the request is not understood.  The instance writes
// that file and nothing else, with the rights of its user, who alone can reach the socket.
//
// An edit request carries its files as words separated by single spaces, each the UTF-8 bytes of
// an absolute and clean path, percent-encoded: every byte but the letters, digits, "-", ".", "_",
// "~" and "/" is written "%" and two hexadecimal digits.  So a file name may hold spaces, line
// breaks and any other character but NUL, and the request stays one line of plain ASCII.
//
// Why the confirmation: the instance serves the socket on its GUI thread, which may be busy (or
// the whole process stopped) for longer than the sender waits.  The sender then gives up and
// reports failure, but its request is still in the socket, and the instance reads it later.
// Without the confirmation it would act on it then, and "failed" would have meant "happens
// later".  With it, a request is carried out exactly when the sender has seen "ok" and said
// "go", which is exactly when the sender reports success: a sender that gave up closes without
// "go", and the instance drops the request (and logs that it did).  A "go" already sent is
// honoured even when the instance reads it after the sender has closed.

#include "platform/capture_action.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace folvane {

// One tray program per user and display: a tray program on another X display (or in another
// Wayland session) of the same user is an instance of its own, and a command reaches the one on
// its own display.  The display is WAYLAND_DISPLAY when set, else DISPLAY.
//
// The socket's file name for a display: "folvane-<display>.socket", where the display is made
// safe for a file name (only letters, digits and "-" stay, everything else becomes "_", so that
// no "/" or ".." can lead out of the folder); an X display's screen number is dropped (":1.0"
// and ":1" are the same display); a very long name is shortened and made unique with a hash.
// "folvane.socket" when neither variable is set (macOS).
QString instance_socket_name(const QString& display, const QString& wayland_display);

// The socket for this process's display, in the user's private runtime folder (XDG_RUNTIME_DIR
// on Linux).  The lock file around claiming it is the same path plus ".lock".
QString instance_socket_path();

inline constexpr int kMaxInstanceMessage = 4096;  // bytes, with the line end
inline constexpr char kInstanceOk[] = "ok";
inline constexpr char kInstanceUnknown[] = "unknown";
inline constexpr char kInstanceBusy[] = "busy ";  // followed by the reason
inline constexpr char kInstanceConfirm[] = "go";
inline constexpr char kInstanceDone[] = "done";
inline constexpr char kInstanceFailed[] = "failed ";  // followed by the reason

inline constexpr int kMaxCaptureDelayS = 600;

struct InstanceRequest {
    enum Kind { Action, Copy, CaptureFile, Edit, Unknown };
    Kind kind = Unknown;
    CaptureAction action = CaptureAction::Region;  // Action: the capture asked for
    QString value;                                 // Copy: the text to copy; CaptureFile: the file to write
    QRect region;                                  // CaptureFile: the rectangle to cut out; null for the whole desktop
    int delay_s = 0;                               // Action: seconds of countdown before it; 0 for at once
    QStringList files = {};                        // Edit: the absolute paths, in the order given
};

// One line without its line end.  A text to copy or a path must be one line of UTF-8 without
// control characters; anything else is Unknown.
InstanceRequest parse_instance_message(const QByteArray& line);

// The line for an action (after a countdown of `delay_s` seconds when not 0), without the line
// end.
QByteArray action_message(CaptureAction action, int delay_s = 0);
// The line for a copy request, without the line end; empty when `text` is empty or holds a
// line break or another control character (it cannot be sent).
QByteArray copy_message(const QString& text);
// Empty when `path` is not absolute and clean or holds control characters (it cannot be sent).
QByteArray capture_file_message(const QString& path, const QRect& region);

// The edit requests for `paths` (absolute and clean), in their order: as few lines as hold them
// within kMaxInstanceMessage.  Empty when there are no paths or one of them cannot be sent (not
// absolute and clean, empty, holding NUL, or too long for a request of its own).
QList<QByteArray> edit_messages(const QStringList& paths);

// Whether `message` can go onto the socket as one request: not empty, valid UTF-8, no control
// characters (a line break would end the request early and make the rest a line of its own).
bool sendable_message(const QByteArray& message);

// The text a log line may show of a message that was not understood: at most 60 characters,
// control characters escaped.
QString printable_message(const QByteArray& line);

}  // namespace folvane
