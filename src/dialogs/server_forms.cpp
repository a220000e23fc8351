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

ServerForm::ServerForm(QWidget* parent) : QWidget(parent), layout_(new QFormLayout(this)) {
    layout_->setVerticalSpacing(8);
    layout_->setContentsMargins(0, 0, 0, 0);
}

QLineEdit* ServerForm::add_line(const QString& label, const char* key, const QString& placeholder, bool password) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(key));
    field->setPlaceholderText(placeholder);
    if (password)
        field->setEchoMode(QLineEdit::Password);
    layout_->addRow(label, field);
    return field;
}

QSpinBox* ServerForm::add_port(int initial) {
    auto* port = new QSpinBox(this);
    port->setObjectName(QStringLiteral("port"));
    port->setRange(1, 65535);
    port->setValue(initial);
    layout_->addRow(QStringLiteral("Port:"), port);
    return port;
}

// ---- SFTP ----------------------------------------------------------------------------------

ServerFormSFTP::ServerFormSFTP(QWidget* parent) : ServerForm(parent) {
    host_ = add_line(QStringLiteral("Host:"), "host", QStringLiteral("e.g. example.com"));
    port_ = add_port(22);
    username_ = add_line(QStringLiteral("Username:"), "username", QStringLiteral("e.g. root"));
    password_ = add_line(QStringLiteral("Password:"), "password", QStringLiteral("Leave empty if using SSH key"), true);
    key_path_ = add_line(QStringLiteral("SSH Key:"), "key_path", QStringLiteral("e.g. ~/.ssh/id_rsa (optional)"));
    remote_dir_ =
        add_line(QStringLiteral("Remote Dir:"), "remote_dir", QStringLiteral("e.g. /var/www/html/screenshots"));
    url_prefix_ = add_line(QStringLiteral("URL Prefix:"), "url_prefix", URL_PREFIX_EXAMPLE);
}

ServerConfig ServerFormSFTP::get_config() const {
    ServerConfig c = ServerConfig::object();
    c["type"] = "sftp";
    c["host"] = trimmed(host_);
    c["port"] = port_->value();
    c["username"] = trimmed(username_);
    c["password"] = as_typed(password_);
    c["key_path"] = trimmed(key_path_);
    c["remote_dir"] = trimmed(remote_dir_);
    c["url_prefix"] = trimmed(url_prefix_);
    return c;
}

void ServerFormSFTP::load_config(const ServerConfig& server) {
    host_->setText(get_string(server, "host"));
    port_->setValue(get_int(server, "port", 22));
    username_->setText(get_string(server, "username"));
    password_->setText(get_string(server, "password"));
    key_path_->setText(get_string(server, "key_path"));
    remote_dir_->setText(get_string(server, "remote_dir"));
    url_prefix_->setText(get_string(server, "url_prefix"));
}

// ---- FTP -----------------------------------------------------------------------------------

ServerFormFTP::ServerFormFTP(QWidget* parent) : ServerForm(parent) {
    host_ = add_line(QStringLiteral("Host:"), "host", QStringLiteral("e.g. ftp.example.com"));
    port_ = add_port(21);
    username_ = add_line(QStringLiteral("Username:"), "username", QString());
    password_ = add_line(QStringLiteral("Password:"), "password", QString(), true);
    use_tls_ = new QCheckBox(QStringLiteral("Use TLS/SSL (FTPS)"), this);
    use_tls_->setObjectName(QStringLiteral("use_tls"));
    layout_->addRow(QString(), use_tls_);
    remote_dir_ =
        add_line(QStringLiteral("Remote Dir:"), "remote_dir", QStringLiteral("e.g. /public_html/screenshots"));
    url_prefix_ = add_line(QStringLiteral("URL Prefix:"), "url_prefix", URL_PREFIX_EXAMPLE);
}

ServerConfig ServerFormFTP::get_config() const {
    ServerConfig c = ServerConfig::object();
    c["type"] = "ftp";
    c["host"] = trimmed(host_);
    c["port"] = port_->value();
    c["username"] = trimmed(username_);
    c["password"] = as_typed(password_);
    c["use_tls"] = use_tls_->isChecked();
    c["remote_dir"] = trimmed(remote_dir_);
    c["url_prefix"] = trimmed(url_prefix_);
    return c;
}

void ServerFormFTP::load_config(const ServerConfig& server) {
    host_->setText(get_string(server, "host"));
    port_->setValue(get_int(server, "port", 21));
    username_->setText(get_string(server, "username"));
    password_->setText(get_string(server, "password"));
    use_tls_->setChecked(setting_flag(server, "use_tls", false));
    remote_dir_->setText(get_string(server, "remote_dir"));
    url_prefix_->setText(get_string(server, "url_prefix"));
}

// ---- S3 ------------------------------------------------------------------------------------

ServerFormS3::ServerFormS3(QWidget* parent) : ServerForm(parent) {
    endpoint_url_ = add_line(QStringLiteral("Endpoint:"), "endpoint_url",
                             QStringLiteral("e.g. https://<account_id>.r2.cloudflarestorage.com"));
    region_ = add_line(QStringLiteral("Region:"), "region", QStringLiteral("auto for R2, us-east-1 for AWS"));
    region_->setText(QStringLiteral("auto"));
    bucket_ = add_line(QStringLiteral("Bucket:"), "bucket", QStringLiteral("e.g. folvanes"));
    key_id_ = add_line(QStringLiteral("Key ID:"), "s3_key_id", QStringLiteral("Access Key ID"));
    key_secret_ = add_line(QStringLiteral("Key Secret:"), "s3_key_secret", QStringLiteral("Secret Access Key"), true);
    prefix_ = add_line(QStringLiteral("Key Prefix:"), "prefix", QStringLiteral("e.g. folvanes (optional subfolder)"));
    url_prefix_ =
        add_line(QStringLiteral("URL Prefix:"), "url_prefix", QStringLiteral("e.g. https://example.com/folvanes"));
}

ServerConfig ServerFormS3::get_config() const {
    ServerConfig c = ServerConfig::object();
    c["type"] = "s3";
    c["endpoint_url"] = trimmed(endpoint_url_);
    const std::string region = trimmed(region_);
    c["region"] = region.empty() ? "auto" : region;
    c["bucket"] = trimmed(bucket_);
    c["s3_key_id"] = trimmed(key_id_);
    c["s3_key_secret"] = as_typed(key_secret_);
    c["prefix"] = trimmed(prefix_);
    c["url_prefix"] = trimmed(url_prefix_);
    return c;
}

void ServerFormS3::load_config(const ServerConfig& server) {
    endpoint_url_->setText(get_string(server, "endpoint_url"));
    region_->setText(get_string(server, "region", QStringLiteral("auto")));
    bucket_->setText(get_string(server, "bucket"));
    key_id_->setText(get_string(server, "s3_key_id"));
    key_secret_->setText(get_string(server, "s3_key_secret"));
    prefix_->setText(get_string(server, "prefix"));
    url_prefix_->setText(get_string(server, "url_prefix"));
}

// ---- HTTP ----------------------------------------------------------------------------------

ServerFormHTTP::ServerFormHTTP(QWidget* parent) : ServerForm(parent) {
    upload_url_ =
        add_line(QStringLiteral("Upload URL:"), "upload_url", QStringLiteral("e.g. https://api.example.com/upload"));
    field_name_ = add_line(QStringLiteral("Field Name:"), "field_name", QStringLiteral("Form field name for file"));
    field_name_->setText(QStringLiteral("file"));
    auth_header_ =
        add_line(QStringLiteral("Auth Header:"), "headers", QStringLiteral("e.g. Bearer your-token-here"), true);
    response_url_key_ = add_line(QStringLiteral("Response Key:"), "response_url_key",
                                 QStringLiteral("e.g. url (JSON key in response)"));
    url_prefix_ = add_line(QStringLiteral("URL Prefix:"), "url_prefix", QStringLiteral("Fallback if no response key"));
}

ServerConfig ServerFormHTTP::get_config() const {
    ServerConfig c = ServerConfig::object();
    c["type"] = "http";
    c["upload_url"] = trimmed(upload_url_);
    const std::string field = trimmed(field_name_);
    c["field_name"] = field.empty() ? "file" : field;
    const std::string auth = trimmed(auth_header_);
    c["headers"] = ServerConfig::object();
    if (!auth.empty())
        c["headers"]["Authorization"] = auth;
    c["response_url_key"] = trimmed(response_url_key_);
    c["url_prefix"] = trimmed(url_prefix_);
    return c;
}

void ServerFormHTTP::load_config(const ServerConfig& server) {
    upload_url_->setText(get_string(server, "upload_url"));
    field_name_->setText(get_string(server, "field_name", QStringLiteral("file")));
    const auto headers = server.is_object() ? server.find("headers") : server.end();
    auth_header_->setText(headers != server.end() ? get_string(*headers, "Authorization") : QString());
    response_url_key_->setText(get_string(server, "response_url_key"));
    url_prefix_->setText(get_string(server, "url_prefix"));
}

}  // namespace folvane
