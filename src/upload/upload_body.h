#pragma once
// What an upload sends: the bytes of an encoded image in memory, or a regular file that is read
// piece by piece while it is sent, so that a large file is never held whole in memory.
//
// A body is cheap to copy (the bytes are shared, the file stays open while any copy lives) and
// is read by position, so that a copy may be read from any thread and a retry starts again at
// 0.  A file body sends exactly the size the file had when it was opened; a file that shrinks
// meanwhile fails the read with a text that says so.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace folvane {

class UploadBody {
public:
    UploadBody() = default;
    // Not explicit: every backend takes a body, and the callers that hold an encoded image pass
    // its bytes.
    UploadBody(const QByteArray& bytes);  // NOLINT(google-explicit-constructor)

    // Takes the open file descriptor `fd` (closed when the last copy goes) of a regular file of
    // `size` bytes.
    static UploadBody from_file(int fd, qint64 size);

    qint64 size() const;

    // Copies up to `max` bytes from `offset` into `buffer`; gives how many (0 at the end), or -1
    // with `error` set when the file cannot be read or ended before its size.
    qint64 read_at(qint64 offset, char* buffer, qint64 max, QString* error) const;

private:
    struct File;
    QByteArray bytes_;
    std::shared_ptr<const File> file_;
};

// The lower-case hex SHA-256 of the whole body, read piece by piece; nothing (with `error` set)
// when it cannot be read.
std::optional<QByteArray> sha256_hex(const UploadBody& body, QString* error);

}  // namespace folvane
