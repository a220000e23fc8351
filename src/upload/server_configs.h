#pragma once
// The typed configs the backends work from, each parsed from one server entry by the rows of its
// type in the field table (settings/server_fields.h): a missing key gives the row's fallback, a
// required row that is missing, empty or blank fails, and so does a value of the wrong kind.
// Every failure is an UploadFailure whose text names the server and the field, never a secret's
// value.  The fields are read in the order the backends always checked them, so an entry with
// several faults reports the same one as before.

#include "upload/response_template.h"
#include "upload/upload_backends.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace folvane {

struct SftpConfig {
    QString host;
    int port = 22;
    QString username;
    QString key_path;    // "" for a password login
    QString remote_dir;  // "/var/www/html" when the entry has none
    QString password;
    QString url_prefix;
};

struct FtpConfig {
    bool use_tls = false;
    QString host;
    int port = 21;
    QString username;  // "" for the anonymous login
    QString password;
    QString remote_dir;  // "/" when the entry has none
    QString url_prefix;
};

struct S3Config {
    QString key_id;
    QString key_secret;
    QString region;        // "auto" when the entry has none
    QString endpoint_url;  // "" for the region's standard endpoint
    QString prefix;
    QString bucket;
    QString url_prefix;
};

struct HttpConfig {
    QString field_name;  // "file" when the entry has none
    QString upload_url;
    // Name and value of each extra header, in the entry's order; checked to be sendable.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QString response_url_key;
    QString url_prefix;  // read only when there is no response_url_key
    QByteArray method;   // "POST" when the entry has none, else "PUT" or "PATCH"
    // Name and value of each extra text part of the form, sent before the file, in order.
    std::vector<std::pair<QByteArray, QByteArray>> form_fields;
    // Name and value of each item added to the upload URL's query, in order.
    std::vector<std::pair<QByteArray, QByteArray>> query;
    // The URL built from the reply; set, it stands in for response_url_key and url_prefix.
    std::optional<ResponseTemplate> response_url;
};

SftpConfig parse_sftp_config(const ServerConfig& entry);
FtpConfig parse_ftp_config(const ServerConfig& entry);
// With `client_only`, only what an S3 client needs: the key ID, the secret, the region and the
// endpoint.
S3Config parse_s3_config(const ServerConfig& entry, bool client_only = false);
HttpConfig parse_http_config(const ServerConfig& entry);

}  // namespace folvane
