#include "settings/installation.h"

#include "base/paths.h"

#include <QSettings>

namespace folvane {

namespace {

QString installation_value(const char* env_name, const QSettings& ini, const char* ini_key) {
    const QString env = qEnvironmentVariable(env_name).trimmed();
    if (!env.isEmpty())
        return env;
    return ini.value(QString::fromLatin1(ini_key)).toString().trimmed();
}

}  // namespace

QString installation_file_path() { return resource_dir() + QStringLiteral("/folvane.ini"); }

InstallationSettings read_installation_settings(const QString& ini_path) {
    const QSettings ini(ini_path, QSettings::IniFormat);
    return {installation_value("FOLVANE_SERVICE_HOST", ini, "builtin_service/host"),
            installation_value("FOLVANE_UPLOAD_KEY", ini, "builtin_service/upload_key")};
}

QString builtin_service_host() { return read_installation_settings(installation_file_path()).service_host; }

QString builtin_upload_key() { return read_installation_settings(installation_file_path()).upload_key; }

bool builtin_service_configured() {
    const InstallationSettings installation = read_installation_settings(installation_file_path());
    return !installation.service_host.isEmpty() && !installation.upload_key.isEmpty();
}

QString builtin_service_problem(const ServerConfig& entry) {
    if (!entry.is_object() || entry.value("id", ServerConfig()) != kBuiltinServerId)
        return {};
    const InstallationSettings installation = read_installation_settings(installation_file_path());
    if (!installation.service_host.isEmpty() && !installation.upload_key.isEmpty())
        return {};
    if (entry.value("upload_url", ServerConfig()) != builtin_server()["upload_url"])
        return {};
    return QStringLiteral(
               "Folvane Cloud is not set up in this installation (folvane.ini gives %1). "
               "Choose another upload server in Upload Settings.")
        .arg(builtin_service_missing());
}

QString builtin_service_missing() {
    const InstallationSettings installation = read_installation_settings(installation_file_path());
    if (installation.service_host.isEmpty())
        return QStringLiteral("no service host");
    if (installation.upload_key.isEmpty())
        return QStringLiteral("no upload key");
    return {};
}

ServerConfig builtin_server() {
    const InstallationSettings installation = read_installation_settings(installation_file_path());
    const std::string host = installation.service_host.toStdString();
    ServerConfig server = ServerConfig::object();
    server["id"] = kBuiltinServerId;
    server["name"] = "Folvane Cloud";
    server["type"] = "http";
    server["upload_url"] = "https://" + host + "/files/upload";
    server["field_name"] = "file";
    server["headers"] = ServerConfig::object();
    server["headers"]["X-Upload-Key"] = installation.upload_key.toStdString();
    server["response_url_key"] = "url";
    server["url_prefix"] = "https://" + host + "/files";
    return server;
}

}  // namespace folvane
