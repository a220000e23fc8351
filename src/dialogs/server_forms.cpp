#include "dialogs/server_forms.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

namespace folvane {

namespace {

const QString URL_PREFIX_EXAMPLE = QStringLiteral("e.g. https://example.com/screenshots");

std::string trimmed(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

std::string as_typed(const QLineEdit* field) { return field->text().toStdString(); }

}  // namespace

ServerForm::ServerForm(QWidget* parent) : QWidget(parent), _layout(new QFormLayout(this)) {
    _layout->setVerticalSpacing(8);
    _layout->setContentsMargins(0, 0, 0, 0);
}

QLineEdit* ServerForm::_add_line(const QString& label, const char* key, const QString& placeholder, bool password) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(key));
    field->setPlaceholderText(placeholder);
    if (password)
        field->setEchoMode(QLineEdit::Password);
    _layout->addRow(label, field);
    return field;
}

QSpinBox* ServerForm::_add_port(int initial) {
    auto* port = new QSpinBox(this);
    port->setObjectName(QStringLiteral("port"));
    port->setRange(1, 65535);
    port->setValue(initial);
    _layout->addRow(QStringLiteral("Port:"), port);
    return port;
}

// ---- SFTP ----------------------------------------------------------------------------------

ServerFormSFTP::ServerFormSFTP(QWidget* parent) : ServerForm(parent) {
    _host = _add_line(QStringLiteral("Host:"), "host", QStringLiteral("e.g. example.com"));
    _port = _add_port(22);
    _username = _add_line(QStringLiteral("Username:"), "username", QStringLiteral("e.g. root"));
    _password =
        _add_line(QStringLiteral("Password:"), "password", QStringLiteral("Leave empty if using SSH key"), true);
    _key_path = _add_line(QStringLiteral("SSH Key:"), "key_path", QStringLiteral("e.g. ~/.ssh/id_rsa (optional)"));
    _remote_dir =
        _add_line(QStringLiteral("Remote Dir:"), "remote_dir", QStringLiteral("e.g. /var/www/html/screenshots"));
    _url_prefix = _add_line(QStringLiteral("URL Prefix:"), "url_prefix", URL_PREFIX_EXAMPLE);
}

ServerConfig ServerFormSFTP::get_config() const {
    ServerConfig c = ServerConfig::object();
    c["type"] = "sftp";
    c["host"] = trimmed(_host);
    c["port"] = _port->value();
    c["username"] = trimmed(_username);
    c["password"] = as_typed(_password);
    c["key_path"] = trimmed(_key_path);
    c["remote_dir"] = trimmed(_remote_dir);
    c["url_prefix"] = trimmed(_url_prefix);
    return c;
}

void ServerFormSFTP::load_config(const ServerConfig& server) {
    _host->setText(get_string(server, "host"));
    _port->setValue(get_int(server, "port", 22));
    _username->setText(get_string(server, "username"));
    _password->setText(get_string(server, "password"));
    _key_path->setText(get_string(server, "key_path"));
    _remote_dir->setText(get_string(server, "remote_dir"));
    _url_prefix->setText(get_string(server, "url_prefix"));
}

// ---- FTP -----------------------------------------------------------------------------------

ServerFormFTP::ServerFormFTP(QWidget* parent) : ServerForm(parent) {
    _host = _add_line(QStringLiteral("Host:"), "host", QStringLiteral("e.g. ftp.example.com"));
    _port = _add_port(21);
    _username = _add_line(QStringLiteral("Username:"), "username", QString());
    _password = _add_line(QStringLiteral("Password:"), "password", QString(), true);
    _use_tls = new QCheckBox(QStringLiteral("Use TLS/SSL (FTPS)"), this);
    _use_tls->setObjectName(QStringLiteral("use_tls"));
    _layout->addRow(QString(), _use_tls);
    _remote_dir =
        _add_line(QStringLiteral("Remote Dir:"), "remote_dir", QStringLiteral("e.g. /public_html/screenshots"));
    _url_prefix = _add_line(QStringLiteral("URL Prefix:"), "url_prefix", URL_PREFIX_EXAMPLE);
}

ServerConfig ServerFormFTP::get_config() const {
    ServerConfig c = ServerConfig::object();
    c["type"] = "ftp";
    c["host"] = trimmed(_host);
    c["port"] = _port->value();
    c["username"] = trimmed(_username);
    c["password"] = as_typed(_password);
    c["use_tls"] = _use_tls->isChecked();
    c["remote_dir"] = trimmed(_remote_dir);
    c["url_prefix"] = trimmed(_url_prefix);
    return c;
}

void ServerFormFTP::load_config(const ServerConfig& server) {
    _host->setText(get_string(server, "host"));
    _port->setValue(get_int(server, "port", 21));
    _username->setText(get_string(server, "username"));
    _password->setText(get_string(server, "password"));
    _use_tls->setChecked(setting_flag(server, "use_tls", false));
    _remote_dir->setText(get_string(server, "remote_dir"));
    _url_prefix->setText(get_string(server, "url_prefix"));
}

// ---- S3 ------------------------------------------------------------------------------------

ServerFormS3::ServerFormS3(QWidget* parent) : ServerForm(parent) {
    _endpoint_url = _add_line(QStringLiteral("Endpoint:"), "endpoint_url",
                              QStringLiteral("e.g. https://<account_id>.r2.cloudflarestorage.com"));
    _region = _add_line(QStringLiteral("Region:"), "region", QStringLiteral("auto for R2, us-east-1 for AWS"));
    _region->setText(QStringLiteral("auto"));
    _bucket = _add_line(QStringLiteral("Bucket:"), "bucket", QStringLiteral("e.g. folvanes"));
    _key_id = _add_line(QStringLiteral("Key ID:"), "s3_key_id", QStringLiteral("Access Key ID"));
    _key_secret = _add_line(QStringLiteral("Key Secret:"), "s3_key_secret", QStringLiteral("Secret Access Key"), true);
    _prefix = _add_line(QStringLiteral("Key Prefix:"), "prefix", QStringLiteral("e.g. folvanes (optional subfolder)"));
    _url_prefix =
        _add_line(QStringLiteral("URL Prefix:"), "url_prefix", QStringLiteral("e.g. https://example.com/folvanes"));
}

ServerConfig ServerFormS3::get_config() const {
    ServerConfig c = ServerConfig::object();
    c["type"] = "s3";
    c["endpoint_url"] = trimmed(_endpoint_url);
    const std::string region = trimmed(_region);
    c["region"] = region.empty() ? "auto" : region;
    c["bucket"] = trimmed(_bucket);
    c["s3_key_id"] = trimmed(_key_id);
    c["s3_key_secret"] = as_typed(_key_secret);
    c["prefix"] = trimmed(_prefix);
    c["url_prefix"] = trimmed(_url_prefix);
    return c;
}

void ServerFormS3::load_config(const ServerConfig& server) {
    _endpoint_url->setText(get_string(server, "endpoint_url"));
    _region->setText(get_string(server, "region", QStringLiteral("auto")));
    _bucket->setText(get_string(server, "bucket"));
    _key_id->setText(get_string(server, "s3_key_id"));
    _key_secret->setText(get_string(server, "s3_key_secret"));
    _prefix->setText(get_string(server, "prefix"));
    _url_prefix->setText(get_string(server, "url_prefix"));
}

// ---- HTTP ----------------------------------------------------------------------------------

ServerFormHTTP::ServerFormHTTP(QWidget* parent) : ServerForm(parent) {
    _upload_url =
        _add_line(QStringLiteral("Upload URL:"), "upload_url", QStringLiteral("e.g. https://api.example.com/upload"));
    _field_name = _add_line(QStringLiteral("Field Name:"), "field_name", QStringLiteral("Form field name for file"));
    _field_name->setText(QStringLiteral("file"));
    _auth_header =
        _add_line(QStringLiteral("Auth Header:"), "headers", QStringLiteral("e.g. Bearer your-token-here"), true);
    _response_url_key = _add_line(QStringLiteral("Response Key:"), "response_url_key",
                                  QStringLiteral("e.g. url (JSON key in response)"));
    _url_prefix = _add_line(QStringLiteral("URL Prefix:"), "url_prefix", QStringLiteral("Fallback if no response key"));
}

ServerConfig ServerFormHTTP::get_config() const {
    ServerConfig c = ServerConfig::object();
    c["type"] = "http";
    c["upload_url"] = trimmed(_upload_url);
    const std::string field = trimmed(_field_name);
    c["field_name"] = field.empty() ? "file" : field;
    const std::string auth = trimmed(_auth_header);
    c["headers"] = ServerConfig::object();
    if (!auth.empty())
        c["headers"]["Authorization"] = auth;
    c["response_url_key"] = trimmed(_response_url_key);
    c["url_prefix"] = trimmed(_url_prefix);
    return c;
}

void ServerFormHTTP::load_config(const ServerConfig& server) {
    _upload_url->setText(get_string(server, "upload_url"));
    _field_name->setText(get_string(server, "field_name", QStringLiteral("file")));
    const auto headers = server.is_object() ? server.find("headers") : server.end();
    _auth_header->setText(headers != server.end() ? get_string(*headers, "Authorization") : QString());
    _response_url_key->setText(get_string(server, "response_url_key"));
    _url_prefix->setText(get_string(server, "url_prefix"));
}

}  // namespace folvane
