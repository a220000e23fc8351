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

}  // namespace folvane
