#include "upload/upload_backends.h"

#include "base/usable_text.h"
#include "upload/upload_support.h"

#include <QRandomGenerator>

namespace folvane {

const std::map<std::string, UploadBackend> kBackends = {
    {"sftp", &upload_sftp},
    {"ftp", &upload_ftp},
    {"s3", &upload_s3},
    {"http", &upload_http},
};

UploadResult upload(const ServerConfig& config, const UploadBody& body, const QString& ext,
                    const UploadProgressFn& progress) {
    try {
        // An entry must say what it is: guessing one type for an entry that names none (or one
        // this version does not know) would send the image, and maybe the password, by a
        // protocol the user never chose.
        const auto it = config.is_object() ? config.find("type") : config.end();
        QString type;
        if (it != config.end() && !it->is_null())
            type =
                it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
        const auto backend = kBackends.find(type.toStdString());
        if (backend == kBackends.end()) {
            UploadResult result;
            if (type.trimmed().isEmpty())
                result.error = server_label(config) + QStringLiteral(" has no type set (sftp, ftp, s3 or http)");
            else
                result.error = server_label(config) + QStringLiteral(" has an unknown type: ") +
                               (has_control_character(type) ? QStringLiteral("(unprintable)") : type.left(40));
            return result;
        }
        return backend->second(config, body, ext, progress);
    } catch (...) {
        // The backends catch everything themselves; this only guards the lookup.
        UploadResult result;
        result.error = QStringLiteral("Upload failed unexpectedly");
        return result;
    }
}

QString random_id(int length) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr int kAlphabetSize = sizeof(kAlphabet) - 1;
    QString id;
    id.reserve(qMax(length, 0));
    // QRandomGenerator::system() is safe to use from several threads at once.
    auto* random = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        id += QLatin1Char(kAlphabet[random->bounded(kAlphabetSize)]);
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
