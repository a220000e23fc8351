#include "cli/upload_command.h"

#include "instance/instance_client.h"
#include "instance/instance_protocol.h"
#include "settings/recent_uploads.h"
#include "upload/upload_backends.h"
#include "upload/upload_progress.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <unistd.h>
#include <cstdio>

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

std::optional<UploadFile> read_upload_file(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the file: %1").arg(file.errorString());
        return std::nullopt;
    }
    UploadFile out;
    out.data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read the file: %1").arg(file.errorString());
        return std::nullopt;
    }
    QBuffer buffer(&out.data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "png")
        out.ext = QStringLiteral("png");
    else if (format == "jpeg")
        out.ext = QStringLiteral("jpg");
    else {
        *error = QStringLiteral("Not a PNG or JPEG image");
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

    const Settings settings = load_settings();
    QString error;
    const ServerConfig* found = find_upload_server(settings, command.server, &error);
    if (!found) {
        print_error({}, error);
        return 1;
    }
    const ServerConfig server = *found;
    const bool terminal = isatty(STDERR_FILENO) == 1;

    int failures = 0;
    QString last_url;
    for (const QString& path : command.files) {
        const std::optional<UploadFile> file = read_upload_file(path, &error);
        if (!file) {
            print_error(path, error);
            ++failures;
            continue;
        }
        UploadResult result;
        if (terminal && file->data.size() > PROGRESS_MIN_BYTES) {
            const QString name = QFileInfo(path).fileName();
            int shown = -1;
            UploadProgressScope progress([&](qint64 sent, qint64 total) {
                const int percent = total > 0 ? int(100 * sent / total) : 0;
                if (percent == shown)
                    return;
                shown = percent;
                std::fprintf(stderr, "\r%s", qPrintable(progress_line(name, sent, total)));
                std::fflush(stderr);
            });
            result = upload(server, file->data, file->ext);
            std::fputs("\r\033[K", stderr);
        } else {
            result = upload(server, file->data, file->ext);
        }
        if (!result.success) {
            print_error(path, result.error);
            ++failures;
            continue;
        }
        last_url = result.url;
        record_recent_upload({result.url, QDateTime::currentDateTimeUtc(), get_string(server, "name")});
        std::printf("%s\n", qPrintable(result.url));
        std::fflush(stdout);
    }

    if (command.copy && !last_url.isEmpty()) {
        error = deliver_to_instance(copy_message(last_url));
        if (!error.isEmpty()) {
            print_error({}, QStringLiteral("The URL could not be put on the clipboard: %1").arg(error));
            return 1;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace folvane
