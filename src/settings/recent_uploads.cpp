#include "settings/recent_uploads.h"

#include "base/atomic_file.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/private_files.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace folvane {

namespace {

bool has_control_character(const QString& text) {
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

}  // namespace

QByteArray encode_recent_uploads(const QList<RecentUpload>& uploads) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RecentUpload& u : uploads.mid(0, MAX_RECENT_UPLOADS)) {
        list.push_back({{"url", u.url.toStdString()},
                        {"time", u.time.toUTC().toString(Qt::ISODate).toStdString()},
                        {"server", u.server.toStdString()}});
    }
    return QByteArray::fromStdString(list.dump(2) + "\n");
}

std::optional<QList<RecentUpload>> decode_recent_uploads(const QByteArray& data, QString* error) {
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
    for (const nlohmann::json& entry : list) {
        const int index = int(uploads.size());
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("time") ||
            !entry["time"].is_string() || !entry.contains("server") || !entry["server"].is_string()) {
            *error = QStringLiteral("entry %1 lacks url, time or server").arg(index + 1);
            return std::nullopt;
        }
        RecentUpload u{QString::fromStdString(entry["url"].get<std::string>()),
                       QDateTime::fromString(QString::fromStdString(entry["time"].get<std::string>()), Qt::ISODate),
                       QString::fromStdString(entry["server"].get<std::string>())};
        if (u.url.isEmpty() || has_control_character(u.url) || has_control_character(u.server)) {
            *error = QStringLiteral("entry %1 has an unusable URL or server name").arg(index + 1);
            return std::nullopt;
        }
        if (!u.time.isValid()) {
            *error = QStringLiteral("entry %1 has no valid time").arg(index + 1);
            return std::nullopt;
        }
        u.time = u.time.toUTC();
        if (uploads.size() < MAX_RECENT_UPLOADS)
            uploads.append(u);
    }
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
    if (auto uploads = decode_recent_uploads(file.readAll(), &error))
        return *uploads;
    qCWarning(lcApp).noquote() << QStringLiteral("The recent uploads file is corrupt (%1); starting empty").arg(error);
    return {};
}

bool record_recent_upload(const RecentUpload& upload) {
    QList<RecentUpload> uploads = load_recent_uploads();
    uploads.prepend(upload);
    QString error;
    if (!write_file_atomically(recent_uploads_path(), encode_recent_uploads(uploads), PRIVATE_FILE_MODE, &error)) {
        qCWarning(lcApp).noquote() << "Cannot keep the recent uploads:" << error;
        return false;
    }
    return true;
}

}  // namespace folvane
