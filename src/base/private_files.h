#pragma once
// The application folder and the files in it (settings.json, folvane.log) belong to the user
// alone: the folder is 0700 and the files 0600, whatever the process's umask.  Server names,
// upload addresses and error texts are nobody else's business, even without any secret in them.
//
// Existing items are tightened too: a folder or file that the user owns and that grants group or
// other access (left by an older version or a loose umask) loses those bits.  Symbolic links and
// items owned by someone else are left as they are: those are deliberate set-ups.

#include <QString>

namespace folvane {

inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates `path` with any missing parents (parents get the usual umask-based mode) and makes the
// folder itself private.  Returns false when the folder does not exist afterwards.
bool ensure_private_dir(const QString& path);

// Opens `path` for appending (created when missing) as a private file and returns the descriptor
// (close-on-exec), or -1 with errno set.
int open_private_for_append(const QString& path);

// Removes group and other access from the open file `fd` when the user owns it.
void make_private(int fd);

}  // namespace folvane
