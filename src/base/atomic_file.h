#pragma once
// Replacing a file's whole content so that a crash, a kill or a full disk at any moment leaves
// either the old file or the new one, never a torn one: the data goes to a temporary file beside
// it ("<name>.XXXXXX"), is flushed to the disk, and the temporary file is renamed over the old one.

#include <QByteArray>
#include <QString>

namespace folvane {

// Writes `data` to `path` as described above; the new file has the permission bits `mode`
// whatever the umask and whatever the old file had.  A symbolic link at `path` is followed, so
// the file it points to is replaced and the link stays.  On failure the old file is untouched,
// no temporary file is left, and false is returned with `error` set to a sentence naming the
// file and the system's reason (e.g. "No space left on device").
bool write_file_atomically(const QString& path, const QByteArray& data, unsigned mode, QString* error);

// The same write in two steps, for a caller that has more to do once the new content is safely
// on the disk and before it replaces the old file (and that may then change its mind):
//
//     PendingFile pending;
//     if (!pending.write(path, data, mode, &error)) ...   // the old file is untouched
//     ...                                                // other work; return to abandon
//     if (!pending.commit(&error)) ...                   // the old file is still untouched
//
// A PendingFile that is destroyed without a successful commit() removes its temporary file.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes and flushes the temporary file; false with `error` set when that fails.
    bool write(const QString& path, const QByteArray& data, unsigned mode, QString* error);
    // Renames the temporary file over the target; false with `error` set when that fails (the
    // temporary file is then removed).
    bool commit(QString* error);

private:
    void discard();

    QByteArray temp_;    // the temporary file; empty when there is none
    QByteArray target_;  // the file it replaces (a symbolic link resolved)
    QString shown_;      // the path as given, for messages
};

}  // namespace folvane
