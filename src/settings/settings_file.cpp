#include "settings/settings_file.h"

#include "base/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace folvane {

namespace {

using json = nlohmann::ordered_json;

// The deepest nesting of objects and arrays a settings file may have (a real one has four levels).
constexpr int kMaxFileDepth = 64;

// How many continuation bytes (10xxxxxx) a UTF-8 lead byte announces; 0 for other bytes.
int continuation_bytes(unsigned char byte) {
    if ((byte & 0xE0) == 0xC0)
        return 1;
    if ((byte & 0xF0) == 0xE0)
        return 2;
    if ((byte & 0xF8) == 0xF0)
        return 3;
    return 0;
}

QString system_reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The parser's explanation without its position (given separately) and without the text it
// last read, which is file content: "[json.exception.parse_error.101] parse error at line 1,
// column 9: syntax error while parsing value - invalid literal; last read: 'tru'" gives
// "syntax error while parsing value - invalid literal".
QString parse_error_detail(const std::string& what) {
    const std::size_t column = what.find(", column ");
    const std::size_t start = column == std::string::npos ? std::string::npos : what.find(": ", column);
    if (start == std::string::npos)
        return {};
    std::string detail = what.substr(start + 2);
    const std::size_t last_read = detail.find("; last read:");
    if (last_read != std::string::npos)
        detail.erase(last_read);
    return QString::fromStdString(detail);
}

SettingsFileRead unreadable(const QString& problem, const QString& detail = {}) {
    SettingsFileRead read;
    read.state = SettingsFileRead::State::Unreadable;
    read.problem = problem;
    read.detail = detail;
    return read;
}

bool write_all(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

TextPosition text_position(const QByteArray& data, qsizetype offset) {
    TextPosition position;
    const qsizetype end = std::min(offset, data.size());
    int expected = 0;  // continuation bytes still to come in the current character
    for (qsizetype i = 0; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (expected > 0 && (byte & 0xC0) == 0x80) {
            --expected;  // part of the character counted at its lead byte
            continue;
        }
        expected = continuation_bytes(byte);
        if (byte == '\n') {
            ++position.line;
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    return position;
}

SettingsFileRead read_settings_file(const QString& path) {
    const QFileInfo info(path);
    // A symbolic link to nothing counts as missing: a save creates the file it points to, and
    // nothing is lost.
    if (!info.exists())
        return {};
    if (info.isDir())
        return unreadable(QStringLiteral("it is a folder"));
    if (!info.isFile())
        return unreadable(QStringLiteral("it is not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable(file.errorString());

    SettingsFileRead read = unreadable(QString());
    read.have_data = true;
    read.data = data;
    if (data.isEmpty()) {
        read.problem = QStringLiteral("the file is empty");
        return read;
    }
    // A file nested deeper than any settings file ever is counts as unreadable too: copying or
    // writing such a record would recurse once per level and overflow the stack.
    bool too_deep = false;
    const json::parser_callback_t depth_limit = [&too_deep](int depth, json::parse_event_t, json&) {
        if (depth > kMaxFileDepth)
            too_deep = true;
        return !too_deep;
    };
    json parsed;
    try {
        // Strings that are not valid UTF-8 are parse errors too.
        parsed = json::parse(data.cbegin(), data.cend(), depth_limit, /*allow_exceptions=*/true);
    } catch (const json::parse_error& e) {
        // e.byte counts the bytes read, the one that failed included.
        const TextPosition at = text_position(data, qsizetype(e.byte) - 1);
        read.problem = QStringLiteral("line %1, column %2").arg(at.line).arg(at.column);
        read.detail = parse_error_detail(e.what());
        return read;
    }
    if (too_deep) {
        read.problem = QStringLiteral("it is nested more than %1 levels deep").arg(kMaxFileDepth);
        return read;
    }
    if (!parsed.is_object()) {
        read.problem = QStringLiteral("its top level is not an object");
        return read;
    }
    SettingsFileRead good;
    good.state = SettingsFileRead::State::Read;
    good.object = std::move(parsed);
    return good;
}

QString unreadable_copy_path(const QString& path, const QDateTime& utc, int attempt) {
    QString copy = path + QStringLiteral(".unreadable-") + utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    if (attempt > 1)
        copy += QLatin1Char('-') + QString::number(attempt);
    return copy;
}

QString keep_unreadable_copy(const QString& path, const QByteArray& data, const QDateTime& utc, QString* error) {
    for (int attempt = 1;; ++attempt) {
        const QString copy = unreadable_copy_path(path, utc, attempt);
        const QByteArray native = QFile::encodeName(copy);
        // O_EXCL: a copy kept earlier is never replaced, not even by a save in another process.
        const int fd =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(kPrivateFileMode));
        if (fd < 0 && errno == EEXIST)
            continue;
        const auto fail = [&](int err) {
            if (error)
                *error = QStringLiteral("Could not keep a copy of the unreadable settings file as %1: %2.")
                             .arg(QDir::toNativeSeparators(copy), system_reason(err));
            return QString();
        };
        if (fd < 0)
            return fail(errno);
        // open() applied the umask; set the bits exactly.
        if (fchmod(fd, mode_t(kPrivateFileMode)) != 0 || !write_all(fd, data.constData(), data.size()) ||
            fsync(fd) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(native.constData());
            return fail(err);
        }
        if (::close(fd) != 0) {
            const int err = errno;
            ::unlink(native.constData());
            return fail(err);
        }
        return copy;
    }
}

}  // namespace folvane
