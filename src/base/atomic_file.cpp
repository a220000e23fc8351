/*
 * Replaces a file in two phases that share the temporary file's name in temp_. write() sets that
 * name only after the data is flushed and the descriptor closed, and commit() refuses to run
 * without it, so a partly written file is not renamed over the target. A name still set is
 * unlinked by the destructor, a failed commit() or the next write().
 */
#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace folvane {
namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// write(2) may take fewer bytes than asked: if 4096 of 10000 go out, the loop continues with the
// other 5904. A size of 0 succeeds at once, giving an empty file.
bool write_all(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool fail(QString* error, const QString& step, const QString& shown, int err) {
    if (error)
        *error = QStringLiteral("Could not %1 %2: %3.").arg(step, shown, reason(err));
    return false;
}

}  // namespace

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
}

bool PendingFile::write(const QString& path, const QByteArray& data, unsigned mode, QString* error) {
    discard();
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink())
        target = info.symLinkTarget();
    shown_ = QDir::toNativeSeparators(path);
    target_ = QFile::encodeName(target);

    // Built from the target's own path because rename() cannot cross file systems.
    QByteArray temp = target_ + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("write"), shown_, errno);
    const auto abandon = [&] {
        // Saved first, since close() and unlink() may overwrite errno.
        const int err = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return fail(error, QStringLiteral("write"), shown_, err);
    };
    // mkostemp's 0600 went through the umask; set the bits exactly.
    if (fchmod(fd, mode_t(mode)) != 0 || !write_all(fd, data.constData(), data.size()))
        return abandon();
    // On the disk before the rename, or a crash right after it could leave an empty file.
    if (fsync(fd) != 0)
        return abandon();
    // close() can still report a failed write. It is not retried, as the descriptor's number may
    // already belong to another file.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(error, QStringLiteral("write"), shown_, err);
    }
    temp_ = temp;
    return true;
}

bool PendingFile::commit(QString* error) {
    if (temp_.isEmpty())
        return fail(error, QStringLiteral("replace"), shown_, ENOENT);
    if (::rename(temp_.constData(), target_.constData()) != 0) {
        const int err = errno;
        discard();
        return fail(error, QStringLiteral("replace"), shown_, err);
    }
    // The rename used up this name; left set, discard() would later unlink whatever had taken it.
    temp_.clear();
    // The rename itself reaches the disk with the folder's entry; a failure here changes nothing
    // for the user, the new file is in place.
    const int dir = ::open(QFile::encodeName(QFileInfo(QFile::decodeName(target_)).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

bool write_file_atomically(const QString& path, const QByteArray& data, unsigned mode, QString* error) {
    PendingFile pending;
    // A failed write() skips commit(), so `error` keeps the first reason.
    return pending.write(path, data, mode, error) && pending.commit(error);
}

}  // namespace folvane
