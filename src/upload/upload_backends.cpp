#include "upload/upload_backends.h"

#include <QRandomGenerator>

namespace folvane {

const std::map<std::string, UploadBackend> BACKENDS = {
    {"sftp", &upload_sftp},
    {"ftp", &upload_ftp},
    {"s3", &upload_s3},
    {"http", &upload_http},
};

UploadResult upload(const ServerConfig& config, const QByteArray& image_data, const QString& ext) {
    try {
        std::string type = "sftp";
        if (config.is_object()) {
            auto it = config.find("type");
            if (it != config.end() && !it->is_null())
                type = it->is_string() ? it->get<std::string>() : it->dump();
        }
        auto backend = BACKENDS.find(type);
        if (backend == BACKENDS.end()) {
            UploadResult result;
            result.error = QStringLiteral("Unknown backend type: ") + QString::fromStdString(type);
            return result;
        }
        return backend->second(config, image_data, ext);
    } catch (...) {
        // The backends catch everything themselves; this only guards the lookup.
        UploadResult result;
        result.error = QStringLiteral("Upload failed unexpectedly");
        return result;
    }
}

QString random_id(int length) {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr int ALPHABET_SIZE = sizeof(ALPHABET) - 1;
    QString id;
    id.reserve(qMax(length, 0));
    // QRandomGenerator::system() is safe to use from several threads at once.
    auto* random = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        id += QLatin1Char(ALPHABET[random->bounded(ALPHABET_SIZE)]);
    return id;
}

QString make_filename(const QString& ext) { return QStringLiteral("fv_") + random_id() + QLatin1Char('.') + ext; }

QString content_type(const QString& ext) {
    return ext == QLatin1String("png") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

QString url_from_prefix(const QString& url_prefix, const QString& filename) {
    QString prefix = url_prefix;
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    return prefix + QLatin1Char('/') + filename;
}

}  // namespace folvane
