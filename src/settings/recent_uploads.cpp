#include "settings/recent_uploads.h"

#include "base/atomic_file.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/private_files.h"
#include "base/usable_text.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace folvane {

QByteArray encode_recent_uploads(const QList<RecentUpload>& uploads) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RecentUpload& u : uploads.mid(0, kMaxRecentUploads)) {
        list.push_back({{"url", u.url.toStdString()},
                        {"time", u.time.toUTC().toString(Qt::ISODate).toStdString()},
                        {"server", u.server.toStdString()}});
    }
    return QByteArray::fromStdString(list.dump(2) + "\n");
}

std::optional<QList<RecentUpload>> decode_recent_uploads(const QByteArray& data, QString* error) {
    error->clear();
    const nlohmann::json list = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (list.is_discarded()) {
        *error = QStringLiteral("not JSON");
        return std::nullopt;
    }
    if (!list.is_array()) {
        *error = QStringLiteral("not a list");
        return std::nullopt;
    }
    QList<RecentUpload> uploads;
    QStringList skipped;
    int number = 0;
    for (const nlohmann::json& entry : list) {
        ++number;
        const auto text = [&entry](const char* key) -> const nlohmann::json* {
            const auto it = entry.find(key);
            return it != entry.end() && it->is_string() ? &*it : nullptr;
        };
        if (!entry.is_object() || !text("url") || !text("time") || !text("server")) {
            skipped.append(QStringLiteral("entry %1 lacks url, time or server").arg(number));
            continue;
        }
        RecentUpload u{QString::fromStdString(text("url")->get<std::string>()),
                       QDateTime::fromString(QString::fromStdString(text("time")->get<std::string>()), Qt::ISODate),
                       QString::fromStdString(text("server")->get<std::string>())};
        if (!is_usable_url(u.url) || has_control_character(u.server)) {
            skipped.append(QStringLiteral("entry %1 has an unusable URL or server name").arg(number));
            continue;
        }
        if (!u.time.isValid()) {
            skipped.append(QStringLiteral("entry %1 has no valid time").arg(number));
            continue;
        }
        u.time = u.time.toUTC();
        if (uploads.size() < kMaxRecentUploads)
            uploads.append(u);
    }
    *error = skipped.join(QStringLiteral("; "));
    return uploads;
}

QString recent_uploads_path() {
    const QString folder = app_data_dir();
    ensure_private_dir(folder);
    return folder + QStringLiteral("/recent_uploads.json");
}

QList<RecentUpload> load_recent_uploads() {
    QFile file(recent_uploads_path());
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcApp).noquote() << "Cannot read the recent uploads:" << file.errorString();
        return {};
    }
    QString error;
    const std::optional<QList<RecentUpload>> uploads = decode_recent_uploads(file.readAll(), &error);
    if (!uploads) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("The recent uploads file is corrupt (%1); starting empty").arg(error);
        return {};
    }
    if (!error.isEmpty())
        qCWarning(lcApp).noquote() << QStringLiteral("Skipped entries of the recent uploads file (%1)").arg(error);
    return *uploads;
}

bool record_recent_upload(const RecentUpload& upload) {
    if (!is_usable_url(upload.url)) {
        qCWarning(lcApp).noquote() << "Not keeping an upload without a usable URL in the recent uploads";
        return false;
    }
    RecentUpload kept = upload;
    for (QChar& c : kept.server) {
        if (has_control_character(QString(c)))
            c = QLatin1Char(' ');
    }
    QList<RecentUpload> uploads = load_recent_uploads();
    uploads.prepend(kept);
    QString error;
    if (!write_file_atomically(recent_uploads_path(), encode_recent_uploads(uploads), kPrivateFileMode, &error)) {
        qCWarning(lcApp).noquote() << "Cannot keep the recent uploads:" << error;
        return false;
    }
    return true;
}

}  // namespace folvane
