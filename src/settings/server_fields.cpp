#include "settings/server_fields.h"

#include <algorithm>

namespace folvane {

namespace {

using json = nlohmann::ordered_json;

constexpr char kUrlPrefixExample[] = "e.g. https://example.com/screenshots";

std::vector<ServerType> make_types() {
    const auto required = FieldCheck::Required;
    const auto optional = FieldCheck::Optional;
    return {
        {"sftp",
         "SFTP / SSH",
         {
             {"host", "Host:", FieldKind::Text, "", required, "e.g. example.com"},
             {"port", "Port:", FieldKind::Port, 22},
             {"username", "Username:", FieldKind::Text, "", required, "e.g. root"},
             {"password", "Password:", FieldKind::Secret, "", optional, "Leave empty if using SSH key"},
             {"key_path", "SSH Key:", FieldKind::Path, "", optional, "e.g. ~/.ssh/id_rsa (optional)"},
             {"remote_dir", "Remote Dir:", FieldKind::Text, "/var/www/html", optional,
              "e.g. /var/www/html/screenshots"},
             {"url_prefix", "URL Prefix:", FieldKind::Text, "", optional, kUrlPrefixExample},
         }},
        {"ftp",
         "FTP",
         {
             {"host", "Host:", FieldKind::Text, "", required, "e.g. ftp.example.com"},
             {"port", "Port:", FieldKind::Port, 21},
             {"username", "Username:", FieldKind::Text, ""},
             {"password", "Password:", FieldKind::Secret, ""},
             {"use_tls", "Use TLS/SSL (FTPS)", FieldKind::Boolean, false},
             {"remote_dir", "Remote Dir:", FieldKind::Text, "/", optional, "e.g. /public_html/screenshots"},
             {"url_prefix", "URL Prefix:", FieldKind::Text, "", optional, kUrlPrefixExample},
         }},
        {"s3",
         "S3 / Cloudflare R2",
         {
             {"endpoint_url", "Endpoint:", FieldKind::Text, "", optional,
              "e.g. https://<account_id>.r2.cloudflarestorage.com"},
             {"region", "Region:", FieldKind::Text, "auto", optional, "auto for R2, us-east-1 for AWS", true},
             {"bucket", "Bucket:", FieldKind::Text, "", required, "e.g. folvanes"},
             {"s3_key_id", "Key ID:", FieldKind::Text, "", required, "Access Key ID", false, "key ID"},
             {"s3_key_secret", "Key Secret:", FieldKind::Secret, "", required, "Secret Access Key", false,
              "key secret"},
             {"prefix", "Key Prefix:", FieldKind::Text, "", optional, "e.g. folvanes (optional subfolder)"},
             {"url_prefix", "URL Prefix:", FieldKind::Text, "", optional, "e.g. https://example.com/folvanes"},
         }},
        {"http",
         "Custom HTTP API",
         {
             {"upload_url", "Upload URL:", FieldKind::Text, "", required, "e.g. https://api.example.com/upload", false,
              "upload URL"},
             {"field_name", "Field Name:", FieldKind::Text, "file", optional, "Form field name for file", true},
             // The form shows and writes the "Authorization" header only.
             {"headers", "Auth Header:", FieldKind::Headers, json::object(), optional, "e.g. Bearer your-token-here"},
             {"response_url_key", "Response Key:", FieldKind::Text, "", optional, "e.g. url (JSON key in response)"},
             {"url_prefix", "URL Prefix:", FieldKind::Text, "", optional, "Fallback if no response key"},
             // Rows only imported uploaders (sxcu_import.h) fill; the form keeps them as they are.
             {"method", "Method:", FieldKind::Text, "POST", optional, "", false, "", false},
             // Extra form parts sent before the file, and extra query items added to the upload
             // URL: names to values, every value a secret (they often carry an API key).
             {"form_fields", "Form Fields:", FieldKind::Headers, json::object(), optional, "", false, "form fields",
              false},
             {"query", "Query:", FieldKind::Headers, json::object(), optional, "", false, "query", false},
             // The URL built from the reply: text with {json:path} and {response} in it
             // (response_template.h); set, it stands in for the response key and the prefix.
             {"response_url", "Response URL:", FieldKind::Text, "", optional, "", false, "response URL", false},
         }},
    };
}

std::vector<std::string> keys_of_kind(FieldKind kind) {
    std::vector<std::string> keys;
    for (const ServerType& type : server_types()) {
        for (const ServerField& field : type.fields) {
            if (field.kind == kind && std::find(keys.begin(), keys.end(), field.key) == keys.end())
                keys.emplace_back(field.key);
        }
    }
    return keys;
}

}  // namespace

const std::vector<ServerType>& server_types() {
    static const std::vector<ServerType> kTypes = make_types();
    return kTypes;
}

const ServerType* find_server_type(std::string_view id) {
    for (const ServerType& type : server_types()) {
        if (id == type.id)
            return &type;
    }
    return nullptr;
}

const ServerField* find_server_field(const ServerType& type, std::string_view key) {
    for (const ServerField& field : type.fields) {
        if (key == field.key)
            return &field;
    }
    return nullptr;
}

const std::vector<std::string>& secret_field_keys() {
    static const std::vector<std::string> kKeys = keys_of_kind(FieldKind::Secret);
    return kKeys;
}

const std::vector<std::string>& header_field_keys() {
    static const std::vector<std::string> kKeys = keys_of_kind(FieldKind::Headers);
    return kKeys;
}

nlohmann::ordered_json new_server_fields(const ServerType& type) {
    json entry = {{"type", type.id}};
    for (const ServerField& field : type.fields) {
        if (!field.in_form)
            continue;
        switch (field.kind) {
        case FieldKind::Text:
        case FieldKind::Path:
            entry[field.key] = field.form_fills_fallback ? field.fallback : json("");
            break;
        case FieldKind::Secret:
            entry[field.key] = "";
            break;
        case FieldKind::Port:
        case FieldKind::Boolean:
            entry[field.key] = field.fallback;
            break;
        case FieldKind::Headers:
            entry[field.key] = json::object();
            break;
        }
    }
    return entry;
}

QString field_words(std::string_view key) {
    for (const ServerType& type : server_types()) {
        const ServerField* field = find_server_field(type, key);
        if (field && *field->words)
            return QString::fromUtf8(field->words);
    }
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

}  // namespace folvane
