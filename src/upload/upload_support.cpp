#include "upload/upload_support.h"

#include "base/usable_text.h"
#include "settings/server_fields.h"

#include <QMutex>
#include <atomic>
#include <cmath>
#include <map>
#include <string>

namespace folvane {

namespace {

QString quoted(const char* key) { return QLatin1Char('\'') + QString::fromUtf8(key) + QLatin1Char('\''); }

const nlohmann::ordered_json* field(const ServerConfig& config, const char* key) {
    if (!config.is_object())
        return nullptr;
    auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::atomic<int> g_connect_timeout_s{30};
std::atomic<int> g_stall_timeout_s{30};
QMutex g_ca_mutex;
QString g_ca_file;

}  // namespace

QString server_label(const ServerConfig& config) {
    const auto* name = field(config, "name");
    const QString text =
        name && name->is_string() ? QString::fromStdString(name->get<std::string>()).simplified() : QString();
    if (text.isEmpty() || has_control_character(text))
        return QStringLiteral("The server");
    return QStringLiteral("The server '%1'").arg(text);
}

QString required_string(const ServerConfig& config, const char* key) {
    const auto* value = field(config, key);
    if (value && !value->is_string())
        throw UploadFailure(server_label(config) +
                            QStringLiteral(": its %1 must be a text value").arg(field_words(key)));
    const QString text = value ? QString::fromStdString(value->get<std::string>()) : QString();
    if (text.trimmed().isEmpty())
        throw UploadFailure(server_label(config) + QStringLiteral(" has no %1 set").arg(field_words(key)));
    return text;
}

QString optional_string(const ServerConfig& config, const char* key, const QString& fallback) {
    const auto* value = field(config, key);
    if (!value)
        return fallback;
    if (!value->is_string())
        throw UploadFailure(quoted(key) + QStringLiteral(" must be a text value"));
    return QString::fromStdString(value->get<std::string>());
}

bool optional_bool(const ServerConfig& config, const char* key, bool fallback) {
    const auto* value = field(config, key);
    if (!value)
        return fallback;
    // Only JSON true and false: the server dialog shows anything else as off (setting_flag), so
    // guessing here could use TLS, or leave it out, against what the user sees there.
    if (value->is_boolean())
        return value->get<bool>();
    throw UploadFailure(quoted(key) + QStringLiteral(" must be true or false"));
}

int port_value(const ServerConfig& config, int fallback) {
    const auto* value = field(config, "port");
    if (!value)
        return fallback;
    qint64 port = -1;
    bool ok = false;
    if (value->is_number_integer()) {
        port = value->get<qint64>();
        ok = true;
    } else if (value->is_number_float()) {
        double d = value->get<double>();
        ok = std::isfinite(d) && d == std::floor(d);
        port = ok ? static_cast<qint64>(d) : -1;
    } else if (value->is_string()) {
        port = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok, 10);
    }
    const QString shown =
        value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString::fromStdString(value->dump());
    if (!ok)
        throw UploadFailure(QStringLiteral("Port is not a whole number: '%1'").arg(shown));
    if (port < 1 || port > 65535)
        throw UploadFailure(QStringLiteral("Port is out of range (1-65535): %1").arg(shown));
    return static_cast<int>(port);
}

UploadResult run_upload(const QString& ext, const std::function<QString(const QString& filename)>& steps) {
    QElapsedTimer clock;
    clock.start();
    UploadResult result;
    try {
        const QString filename = make_filename(ext);
        result.url = steps(filename);
        if (!is_usable_url(result.url))
            throw UploadFailure(result.url.trimmed().isEmpty()
                                    ? QStringLiteral("The upload gave no URL")
                                    : QStringLiteral("The upload gave a URL with a line break or another control "
                                                     "character; it was not used"));
        result.success = true;
    } catch (const std::exception& e) {
        result.url.clear();
        result.error = QString::fromUtf8(e.what());
        if (result.error.isEmpty())
            result.error = QStringLiteral("Upload failed");
    } catch (...) {
        result.url.clear();
        result.error = QStringLiteral("Upload failed unexpectedly");
    }
    result.elapsed_ms = clock.elapsed();
    return result;
}

UploadTimeouts upload_timeouts() { return {g_connect_timeout_s.load(), g_stall_timeout_s.load()}; }

void set_upload_timeouts_for_tests(int connect_s, int stall_s) {
    g_connect_timeout_s = connect_s;
    g_stall_timeout_s = stall_s;
}

void set_upload_ca_file_for_tests(const QString& path) {
    QMutexLocker lock(&g_ca_mutex);
    g_ca_file = path;
}

QString upload_ca_file() {
    QMutexLocker lock(&g_ca_mutex);
    return g_ca_file;
}

}  // namespace folvane
