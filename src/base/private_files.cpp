#include "base/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace folvane {

bool ensure_private_dir(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    const bool existed = lstat(native.constData(), &st) == 0;
    if (!existed) {
        // The parents first, with the usual modes; the folder itself is born private.
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent))
            return false;
        if (mkdir(native.constData(), kPrivateDirMode) != 0 && errno != EEXIST)
            return false;
        if (lstat(native.constData(), &st) != 0)
            return false;
    }
    if (S_ISLNK(st.st_mode))
        return QFileInfo(path).isDir();
    if (!S_ISDIR(st.st_mode))
        return false;
    // mkdir() applied the umask, and an existing folder may be wider.  The owner keeps full
    // access (the program writes there); group and other lose theirs.
    if (st.st_uid == geteuid() && (st.st_mode & 07777) != kPrivateDirMode)
        chmod(native.constData(), kPrivateDirMode);
    return true;
}

void make_private(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 07777) != kPrivateFileMode)
        fchmod(fd, kPrivateFileMode);
}

int open_private_for_append(const QString& path) {
    const int fd =
        open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0)
        make_private(fd);
    return fd;
}

}  // namespace folvane
