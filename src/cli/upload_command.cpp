#include "cli/upload_command.h"

#include "instance/instance_client.h"
#include "instance/instance_protocol.h"
#include "share/upload_job.h"
#include "upload/upload_backends.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace folvane {

const ServerConfig* find_upload_server(const Settings& settings, const QString& name_or_id, QString* error) {
    if (name_or_id.isEmpty()) {
        const ServerConfig* active = get_active_server(settings);
        if (!active)
            *error =
                QStringLiteral("No active upload server: choose one in Upload Settings, or name one with --server");
        return active;
    }
    const auto servers = settings.find("upload_servers");
    if (servers == settings.end() || !servers->is_array()) {
        *error = QStringLiteral("No upload server has the id or name \"%1\"").arg(name_or_id);
        return nullptr;
    }
    for (const ServerConfig& s : *servers) {
        if (s.is_object() && get_string(s, "id") == name_or_id)
            return &s;
    }
    const ServerConfig* found = nullptr;
    QStringList ids;
    for (const ServerConfig& s : *servers) {
        if (s.is_object() && get_string(s, "name") == name_or_id) {
            found = &s;
            ids.append(get_string(s, "id"));
        }
    }
    if (ids.size() > 1) {
        *error = QStringLiteral("Several upload servers are named \"%1\"; name one by its id: %2")
                     .arg(name_or_id, ids.join(QStringLiteral(", ")));
        return nullptr;
    }
    if (!found)
        *error = QStringLiteral("No upload server has the id or name \"%1\"").arg(name_or_id);
    return found;
}

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr char kJpegStart[] = "\xff\xd8\xff";
constexpr char kJpegEnd[] = "\xff\xd9";

QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

// What a file that is not a regular one is, for the message that refuses it.
QString kind_of(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("no regular file");
}

// Exactly `size` bytes at `offset`, or nothing with `error` set.
std::optional<QByteArray> read_exactly(const UploadBody& body, qint64 offset, qint64 size, QString* error) {
    QByteArray bytes(size, Qt::Uninitialized);
    const qint64 n = body.read_at(offset, bytes.data(), size, error);
    if (n != size) {
        if (n >= 0)
            *error = QStringLiteral("Cannot read the file: it ended early");
        return std::nullopt;
    }
    return bytes;
}

quint32 big_endian_u32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

// Whether the PNG in `body` reaches its IEND chunk whole.  The chunks are walked by their
// lengths, reading 8 bytes of each, so the file's size costs little and whatever another program
// appended after IEND does not matter.  `error` is set only when the file cannot be read.
bool png_is_whole(const UploadBody& body, QString* error) {
    const qint64 size = body.size();
    qint64 at = sizeof kPngSignature - 1;
    while (at + 12 <= size) {
        const std::optional<QByteArray> head = read_exactly(body, at, 8, error);
        if (!head)
            return false;
        const qint64 next = at + 12 + big_endian_u32(head->constData());
        if (next > size)
            return false;
        if (head->mid(4) == "IEND")
            return true;
        at = next;
    }
    return false;
}

// Whether the JPEG in `body` has its end marker (FF D9).  Looked for from the end backwards, a
// piece at a time: cameras append data after it (some several megabytes), and a file cut short
// holds none, as the compressed data never does.  `error` is set only when the file cannot be read.
bool jpeg_is_whole(const UploadBody& body, QString* error) {
    constexpr qint64 kPiece = 64 * 1024;
    const qint64 first = sizeof kJpegStart - 1;  // after the start marker
    qint64 end = body.size();
    while (end - first >= 2) {
        const qint64 from = qMax(first, end - kPiece);
        const std::optional<QByteArray> piece = read_exactly(body, from, end - from, error);
        if (!piece)
            return false;
        if (piece->contains(QByteArray(kJpegEnd, 2)))
            return true;
        end = from + 1;  // a marker across two pieces is found in the next
    }
    return false;
}

}  // namespace

std::optional<UploadFile> open_upload_file(const QString& path, QString* error) {
    // Not blocking: opening a pipe for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = QStringLiteral("Cannot read the file: %1").arg(errno_text());
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = QStringLiteral("Cannot read the file: %1").arg(errno_text());
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("Not a file that can be uploaded: this is %1").arg(kind_of(st.st_mode));
        ::close(fd);
        return std::nullopt;
    }
    UploadFile out;
    out.body = UploadBody::from_file(fd, st.st_size);  // owns fd from here on

    const qint64 size = out.body.size();
    const QByteArray png_signature(kPngSignature, sizeof kPngSignature - 1);
    const QByteArray jpeg_start(kJpegStart, sizeof kJpegStart - 1);
    if (size > 0) {
        const std::optional<QByteArray> head = read_exactly(out.body, 0, qMin(size, png_signature.size()), error);
        if (!head)
            return std::nullopt;
        if (head->startsWith(png_signature)) {
            out.ext = QStringLiteral("png");
        } else if (head->startsWith(jpeg_start)) {
            out.ext = QStringLiteral("jpg");
        }
    }
    if (out.ext.isEmpty()) {
        *error = QStringLiteral("Not a PNG or JPEG image");
        return std::nullopt;
    }
    QString read_error;
    const bool whole =
        out.ext == QLatin1String("png") ? png_is_whole(out.body, &read_error) : jpeg_is_whole(out.body, &read_error);
    if (!read_error.isEmpty()) {
        *error = read_error;
        return std::nullopt;
    }
    if (!whole) {
        *error = QStringLiteral("The %1 image is cut short (it lacks its end marker); was it still being written?")
                     .arg(out.ext == QLatin1String("png") ? QStringLiteral("PNG") : QStringLiteral("JPEG"));
        return std::nullopt;
    }
    return out;
}

QString progress_line(const QString& name, qint64 sent, qint64 total, int width) {
    const double fraction = total > 0 ? qBound(0.0, double(sent) / double(total), 1.0) : 0.0;
    const int filled = int(fraction * width);
    // Concatenated: a "%2" in the file name must not be taken for a place holder.
    return name + QStringLiteral(" [") + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char(' ')) +
           QStringLiteral("] ") + QStringLiteral("%1").arg(int(fraction * 100), 3) + QLatin1Char('%');
}

namespace {

void print_error(const QString& file, const QString& message) {
    if (file.isEmpty())
        std::fprintf(stderr, "folvane upload: %s\n", qPrintable(message));
    else
        std::fprintf(stderr, "folvane upload: %s: %s\n", qPrintable(file), qPrintable(message));
    std::fflush(stderr);
}

}  // namespace

int run_upload_command(const CliCommand& command, int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Folvane"));

    // The secrets are read by each job, through the event loop.
    const Settings settings = load_settings(nullptr, SecretReading::Later);
    QString error;
    const ServerConfig* found = find_upload_server(settings, command.server, &error);
    if (!found) {
        print_error({}, error);
        return 1;
    }
    const ServerConfig server = *found;
    const bool terminal = isatty(STDERR_FILENO) == 1;

    // One job per file, one after another, so that the URLs come in the order of the files.
    int failures = 0;
    QString last_url;
    qsizetype next = 0;
    std::function<void()> upload_next = [&] {
        while (next < command.files.size()) {
            const QString path = command.files.at(next++);
            const std::optional<UploadFile> file = open_upload_file(path, &error);
            if (!file) {
                print_error(path, error);
                ++failures;
                continue;
            }
            auto* job = UploadJob::for_file(server, file->body, file->ext, &app);
            const bool bar = terminal && file->body.size() > kProgressMinBytes;
            if (bar) {
                QObject::connect(job, &UploadJob::progress, job,
                                 [name = QFileInfo(path).fileName(), shown = -1](qint64 sent, qint64 total) mutable {
                                     const int percent = total > 0 ? int(100 * sent / total) : 0;
                                     if (percent == shown)
                                         return;
                                     shown = percent;
                                     std::fprintf(stderr, "\r%s", qPrintable(progress_line(name, sent, total)));
                                     std::fflush(stderr);
                                 });
            }
            QObject::connect(job, &UploadJob::finished, &app, [&, path, bar](const UploadJobResult& result) {
                if (bar)
                    std::fputs("\r\033[K", stderr);
                if (result.success) {
                    last_url = result.url;
                    std::printf("%s\n", qPrintable(result.url));
                    std::fflush(stdout);
                } else {
                    print_error(path, result.error);
                    ++failures;
                }
                upload_next();
            });
            job->start();
            return;
        }
        QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, &app, [&] { upload_next(); });
    app.exec();

    if (command.copy && !last_url.isEmpty()) {
        // deliver_to_instance refuses a URL that would not arrive as one line (an empty message).
        error = deliver_to_instance(copy_message(last_url), command.qt_options);
        if (!error.isEmpty()) {
            print_error({}, QStringLiteral("The URL could not be put on the clipboard: %1").arg(error));
            return 1;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace folvane
