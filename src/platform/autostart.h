#pragma once
// Starting the tray program at login on Linux desktops: a desktop entry named folvane.desktop in
// the user's autostart folder, which GNOME, KDE Plasma, Xfce and the other XDG sessions run at
// login.  The entry has the same name as the installed one in share/applications, so a session
// that offers to edit start-up programs shows it as Folvane.
//
// Not built on macOS, where login items work differently; the preferences switch is left out
// there.

#include "base/atomic_file.h"

#include <QByteArray>
#include <QString>

namespace folvane {

// $XDG_CONFIG_HOME/autostart/folvane.desktop.  XDG_CONFIG_HOME counts when it is set to an
// absolute path; unset, empty or relative, the folder is ~/.config.
QString autostart_path();

// True when the entry exists and does not switch itself off: Hidden=true in its [Desktop Entry]
// group (the standard way to disable an autostart entry without removing it), or
// X-GNOME-Autostart-enabled=false (what GNOME's start-up programs tools write).
bool autostart_enabled();

// On: writes the entry (creating the folders it needs) so that it starts `program_path`; the
// file is replaced whole, so a crash never leaves half an entry.  Off: removes the entry, and a
// missing entry is not an error.  Returns false with `error` set to a sentence naming the file
// or folder and the system's reason when that fails.
bool set_autostart(bool on, const QString& program_path, QString* error);

// set_autostart() in two steps, for a caller with other work that may fail in between (the
// preferences dialog saves the settings first, and changes the entry only when that worked):
//
//     AutostartChange change;
//     if (!change.prepare(on, program, &error)) ...   // the entry is as it was
//     ...                                             // other work; return to abandon
//     if (!change.commit(&error)) ...                 // the entry is as it was
//
// prepare() does what can fail ahead of time (for on: the folders, the new entry written beside
// the old one); commit() puts the new entry in place, or removes the entry (off).  Destroyed
// without a successful commit(), nothing has changed.
class AutostartChange {
public:
    bool prepare(bool on, const QString& program_path, QString* error);
    bool commit(QString* error);

private:
    bool on_ = false;
    bool prepared_ = false;
    PendingFile pending_;
};

// The entry set_autostart() writes for `program_path`.
QByteArray autostart_entry(const QString& program_path);

// `argument` as one argument of an Exec key, in the form it is written in the file: quoted
// when it holds a character the key reserves, with the escapes that quoting needs and those of
// desktop entry string values on top ("%" becomes "%%", which is not a field code).
QString desktop_exec_argument(const QString& argument);

}  // namespace folvane
