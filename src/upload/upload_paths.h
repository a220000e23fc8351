#pragma once
// Where an upload puts its file on the server: the remote path rules of the SFTP and FTP backends
// and the object key and request path of the S3 backend.  Pure functions.

#include <QByteArray>
#include <QString>

namespace folvane {

// SFTP: "remote_dir" without its trailing "/" characters, "/" and the file name; the directory is
// the trimmed value, or "/" when that is empty.
struct SftpTarget {
    QString directory;
    QString path;
};
SftpTarget sftp_target(const QString& remote_dir, const QString& filename);

// FTP: the URL that makes libcurl log in, send one "CWD <remote_dir>" with the directory exactly as
// stored (none when it is empty) and "STOR <filename>".
QByteArray ftp_url(const QString& host, int port, const QString& remote_dir, const QString& filename);

// S3: the key prefix without leading and trailing "/", "/" and the file name (the file name alone
// for an empty prefix).
QString s3_object_key(const QString& prefix, const QString& filename);

// S3's encoding of a key in a request path: A-Z a-z 0-9 - . _ ~ and "/" stay, every other UTF-8
// byte becomes %XX with upper-case hex digits.  The request is signed over exactly this text.
QByteArray s3_encode_key(const QString& key);

// The path-style address of an object: the endpoint without trailing "/", "/" bucket, "/" key.
QByteArray s3_object_url(const QString& endpoint, const QString& bucket, const QString& key);

// The standard endpoint for a region when the entry gives none.
QString s3_default_endpoint(const QString& region);

// A host name as URLs write it: IPv6 addresses in brackets.
QString url_host(const QString& host);

}  // namespace folvane
