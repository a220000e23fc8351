#include "upload/server_configs.h"

#include "settings/server_fields.h"
#include "upload/upload_support.h"

namespace folvane {

namespace {

// Reads the fields of one entry by the rows of its type.
class FieldReader {
public:
    FieldReader(const ServerConfig& entry, const char* type) : entry_(entry), type_(*find_server_type(type)) {}

    QString text(const char* key) const {
        const ServerField& field = row(key);
        if (field.check == FieldCheck::Required)
            return required_string(entry_, key);
        return optional_string(
            entry_, key,
            field.fallback.is_string() ? QString::fromStdString(field.fallback.get<std::string>()) : QString());
    }

    int port(const char* key) const { return port_value(entry_, row(key).fallback.get<int>()); }

    bool flag(const char* key) const { return optional_bool(entry_, key, row(key).fallback.get<bool>()); }

    // A map of names to values: each a header, a form field or a query item (`what`).
    std::vector<std::pair<QByteArray, QByteArray>> headers(const char* key, const char* what = "header") const {
        row(key);
        const QString noun = QString::fromLatin1(what);
        std::vector<std::pair<QByteArray, QByteArray>> out;
        const auto headers = entry_.is_object() ? entry_.find(key) : entry_.end();
        if (headers == entry_.end() || headers->is_null())
            return out;
        if (!headers->is_object())
            throw UploadFailure(QStringLiteral("'%1' must be a map of names to values").arg(QString::fromLatin1(key)));
        for (auto it = headers->begin(); it != headers->end(); ++it) {
            const QByteArray name = QByteArray::fromStdString(it.key());
            if (!it.value().is_string())
                throw UploadFailure(
                    QStringLiteral("The value of %1 '%2' must be a text value").arg(noun, QString::fromUtf8(name)));
            const QByteArray value = QByteArray::fromStdString(it.value().get<std::string>());
            if (name.isEmpty() || name.contains(':') || name.contains('\n') || name.contains('\r') ||
                value.contains('\n') || value.contains('\r'))
                throw UploadFailure(
                    QStringLiteral("%1 '%2' is not a valid %3")
                        .arg(noun.left(1).toUpper() + noun.mid(1), QString::fromUtf8(name).simplified(), noun));
            out.emplace_back(name, value);
        }
        return out;
    }

private:
    // A key without a row is a fault of this file, found by the first test that reads it.
    const ServerField& row(const char* key) const {
        const ServerField* field = find_server_field(type_, key);
        if (!field)
            throw UploadFailure(QStringLiteral("Internal error: no field '%1'").arg(QString::fromLatin1(key)));
        return *field;
    }

    const ServerConfig& entry_;
    const ServerType& type_;
};

}  // namespace

SftpConfig parse_sftp_config(const ServerConfig& entry) {
    const FieldReader read(entry, "sftp");
    SftpConfig c;
    c.host = read.text("host");
    c.port = read.port("port");
    c.username = read.text("username");
    c.key_path = read.text("key_path");
    c.remote_dir = read.text("remote_dir");
    // Only a password login uses the password.
    if (c.key_path.isEmpty())
        c.password = read.text("password");
    c.url_prefix = read.text("url_prefix");
    return c;
}

FtpConfig parse_ftp_config(const ServerConfig& entry) {
    const FieldReader read(entry, "ftp");
    FtpConfig c;
    c.use_tls = read.flag("use_tls");
    c.host = read.text("host");
    c.port = read.port("port");
    c.username = read.text("username");
    c.password = read.text("password");
    c.remote_dir = read.text("remote_dir");
    c.url_prefix = read.text("url_prefix");
    return c;
}

S3Config parse_s3_config(const ServerConfig& entry, bool client_only) {
    const FieldReader read(entry, "s3");
    S3Config c;
    c.key_id = read.text("s3_key_id");
    c.key_secret = read.text("s3_key_secret");
    c.region = read.text("region");
    c.endpoint_url = read.text("endpoint_url");
    if (client_only)
        return c;
    c.prefix = read.text("prefix");
    c.bucket = read.text("bucket");
    c.url_prefix = read.text("url_prefix");
    return c;
}

HttpConfig parse_http_config(const ServerConfig& entry) {
    const FieldReader read(entry, "http");
    HttpConfig c;
    c.field_name = read.text("field_name");
    c.upload_url = read.text("upload_url");
    c.headers = read.headers("headers");
    c.form_fields = read.headers("form_fields", "form field");
    c.query = read.headers("query", "query item");
    c.method = read.text("method").trimmed().toUpper().toLatin1();
    if (c.method != "POST" && c.method != "PUT" && c.method != "PATCH")
        throw UploadFailure(QStringLiteral("The method must be POST, PUT or PATCH, not '%1'")
                                .arg(QString::fromLatin1(c.method).simplified().left(20)));
    const QString response_url = read.text("response_url");
    if (!response_url.isEmpty()) {
        QString error;
        c.response_url = parse_response_template(response_url, &error);
        if (!c.response_url)
            throw UploadFailure(QStringLiteral("The response URL cannot be used: ") + error);
        return c;
    }
    c.response_url_key = read.text("response_url_key");
    // The prefix is the fallback of a reply without a URL key only.
    if (c.response_url_key.isEmpty())
        c.url_prefix = read.text("url_prefix");
    return c;
}

}  // namespace folvane
