#include "upload/upload_paths.h"

namespace folvane {

SftpTarget sftp_target(const QString& remote_dir, const QString& filename) {
    QString dir = remote_dir;
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return {dir.isEmpty() ? QStringLiteral("/") : dir, dir + QLatin1Char('/') + filename};
}

QString url_host(const QString& host) {
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

QByteArray ftp_url(const QString& host, int port, const QString& remote_dir, const QString& filename) {
    // libcurl (single-CWD mode) takes everything before the last "/" of the decoded path as the one
    // directory to change into, and "/" alone when that is empty.  So the path is the directory
    // exactly as stored, "/", the file name; an empty directory gives the file name alone (no CWD).
    // Every byte is percent-encoded so that the directory reaches the server unchanged.
    QByteArray path;
    if (!remote_dir.isEmpty())
        path = remote_dir.toUtf8().toPercentEncoding() + '/';
    path += filename.toUtf8().toPercentEncoding();
    return "ftp://" + url_host(host).toUtf8() + ':' + QByteArray::number(port) + '/' + path;
}

QString s3_object_key(const QString& prefix, const QString& filename) {
    QString trimmed = prefix;
    while (trimmed.startsWith(QLatin1Char('/')))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.isEmpty() ? filename : trimmed + QLatin1Char('/') + filename;
}

QByteArray s3_encode_key(const QString& key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : key.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

QByteArray s3_object_url(const QString& endpoint, const QString& bucket, const QString& key) {
    QString base = endpoint;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base.toUtf8() + '/' + s3_encode_key(bucket) + '/' + s3_encode_key(key);
}

QString s3_default_endpoint(const QString& region) {
    if (region.isEmpty() || region == QLatin1String("us-east-1"))
        return QStringLiteral("https://s3.amazonaws.com");
    return QStringLiteral("https://s3.%1.amazonaws.com").arg(region);
}

}  // namespace folvane
