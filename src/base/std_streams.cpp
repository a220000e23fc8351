#include "base/std_streams.h"

#include "base/private_files.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace folvane {
namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

void reopen_on(int target, const QByteArray& path) {
    if (is_open(target))
        return;
    const int fd = open_private_for_append(QFile::decodeName(path));
    if (fd < 0)
        return;
    if (fd != target) {
        dup2(fd, target);  // the duplicate is inheritable, as a standard stream should be
        close(fd);
    } else {
        fcntl(fd, F_SETFD, 0);
    }
}

}  // namespace

void reopen_missing_std_streams(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    reopen_on(STDERR_FILENO, encoded);
    reopen_on(STDOUT_FILENO, encoded);
}

}  // namespace folvane
