#pragma once
// Reading settings.json, and keeping a copy of a settings file that cannot be read before a save
// replaces it: a typo made by hand (a trailing comma, a stray byte) must never cost the user the
// servers the file lists.
//
// Nothing here writes settings.json itself; settings.cpp does (settings.h).

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace folvane {

// A place in a text file, both counted from 1.  Columns count characters of UTF-8 text; a byte
// that is not part of a UTF-8 character counts as one character.
struct TextPosition {
    int line = 1;
    int column = 1;
};

// The place of the byte at `offset` (from 0) in `data`.  An offset at or past the end gives the
// place just after the last character (where a truncated file ends).
TextPosition text_position(const QByteArray& data, qsizetype offset);

// What is found at the settings file's path.
struct SettingsFileRead {
    enum class State {
        Missing,     // nothing there: a first start
        Read,        // `object` holds the file's top-level object
        Unreadable,  // there is something, but no settings can be taken from it
    };
    State state = State::Missing;
    nlohmann::ordered_json object;
    // Unreadable: why, short enough for a notice ("line 3, column 18", "the file is empty", "it is
    // a folder", "Permission denied").
    QString problem;
    // Unreadable: the parser's explanation ("syntax error while parsing object key - unexpected
    // '}'; expected string literal"), or "".  Never holds text of the file, which may hold a
    // password in plain (files written before secrets moved to the credential store).
    QString detail;
    // Unreadable: true when the bytes of the file could be read (into `data`), so that a copy can
    // be kept; false when the file could not be opened or is not a regular file.
    bool have_data = false;
    QByteArray data;
};

// Reads and parses `path` (a symbolic link is followed).  A file counts as unreadable when it is
// not a regular file, cannot be opened or read, is empty, is not valid JSON or not valid UTF-8,
// is nested deeper than any settings file is, or whose top level is not an object.
SettingsFileRead read_settings_file(const QString& path);

// `path` + ".unreadable-" + the UTC time `utc` as 20261217T225012Z; attempt 2 and later add
// "-2", "-3", ... (two copies kept within one second).
QString unreadable_copy_path(const QString& path, const QDateTime& utc, int attempt = 1);

// Writes `data` to a new file beside `path` named by unreadable_copy_path() (the first attempt
// whose name is not taken: an existing copy is never replaced), private (0600) and flushed to
// the disk.  Returns its path, or "" with `error` set to a sentence naming the file and the
// system's reason.
QString keep_unreadable_copy(const QString& path, const QByteArray& data, const QDateTime& utc, QString* error);

}  // namespace folvane
