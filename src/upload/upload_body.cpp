#include "upload/upload_body.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace folvane {

struct UploadBody::File {
    int fd = -1;
    qint64 size = 0;
    ~File() {
        if (fd >= 0)
            ::close(fd);
    }
};

UploadBody::UploadBody(const QByteArray& bytes) : bytes_(bytes) {}

UploadBody UploadBody::from_file(int fd, qint64 size) {
    UploadBody body;
    auto file = std::make_shared<File>();
    file->fd = fd;
    file->size = size;
    body.file_ = std::move(file);
    return body;
}

qint64 UploadBody::size() const { return file_ ? file_->size : bytes_.size(); }

qint64 UploadBody::read_at(qint64 offset, char* buffer, qint64 max, QString* error) const {
    const qint64 n = qBound<qint64>(0, qMin(max, size() - offset), size());
    if (n <= 0)
        return 0;
    if (!file_) {
        std::memcpy(buffer, bytes_.constData() + offset, static_cast<size_t>(n));
        return n;
    }
    qint64 done = 0;
    while (done < n) {
        const ssize_t got = ::pread(file_->fd, buffer + done, static_cast<size_t>(n - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = QStringLiteral("Cannot read the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        if (got == 0) {
            *error = QStringLiteral("The file became shorter while it was sent");
            return -1;
        }
        done += got;
    }
    return done;
}

std::optional<QByteArray> sha256_hex(const UploadBody& body, QString* error) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(256 * 1024);
    for (qint64 offset = 0; offset < body.size();) {
        const qint64 n = body.read_at(offset, buffer.data(), qint64(buffer.size()), error);
        if (n <= 0)
            return std::nullopt;
        hash.addData(QByteArrayView(buffer.data(), n));
        offset += n;
    }
    return hash.result().toHex();
}

}  // namespace folvane
