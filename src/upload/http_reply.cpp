#include "upload/http_reply.h"

#include "upload/upload_backends.h"

#include <QList>
#include <nlohmann/json.hpp>

namespace folvane {

namespace {

// The value of the reply header `name` (case-insensitive), or "" when there is none.
QByteArray header_value(const QByteArray& headers, const QByteArray& name) {
    for (const QByteArray& line : headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Text from the server shown inside an error message: printable ASCII only, at most 200 characters.
QString shown_text(const QByteArray& raw) {
    QString text;
    for (const char c : raw.left(200)) {
        if (c >= 0x20 && c < 0x7f)
            text += QLatin1Char(c);
        else
            text += QLatin1Char('?');
    }
    if (raw.size() > 200)
        text += QStringLiteral("...");
    return text;
}

HttpReplyOutcome failed(const QString& error) {
    HttpReplyOutcome outcome;
    outcome.error = error;
    return outcome;
}

HttpReplyOutcome succeeded(const QString& url) {
    HttpReplyOutcome outcome;
    outcome.success = true;
    outcome.url = url;
    return outcome;
}

}  // namespace

HttpReplyOutcome http_reply_outcome(long status, const QByteArray& headers, const QByteArray& body,
                                    const QString& response_url_key, const QString& url_prefix,
                                    const QString& filename) {
    if (body.size() > MAX_REPLY_BYTES)
        return failed(QStringLiteral("The server's reply is too large (more than 1 MiB)"));
    if (status >= 300 && status <= 399) {
        const QByteArray location = header_value(headers, "Location");
        QString error = QStringLiteral("The server answered with a redirect (HTTP %1)").arg(status);
        if (!location.isEmpty())
            error += QStringLiteral(" to %1").arg(shown_text(location));
        return failed(error + QStringLiteral("; uploads do not follow redirects, so enter the final address "
                                             "as the upload URL"));
    }
    if (status >= 400 && status <= 599)
        return failed(QStringLiteral("The server answered with HTTP status %1").arg(status));
    if (status < 200 || status > 599)
        return failed(QStringLiteral("The server's reply has no valid HTTP status (%1)").arg(status));

    if (response_url_key.isEmpty())
        return succeeded(url_from_prefix(url_prefix, filename));

    const nlohmann::json reply = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (reply.is_discarded())
        return failed(QStringLiteral("The server's reply is not valid JSON"));
    if (!reply.is_object())
        return failed(QStringLiteral("The server's reply is not a JSON object"));
    const auto it = reply.find(response_url_key.toStdString());
    if (it == reply.end() || it->is_null())
        return succeeded(QString());
    if (it->is_string())
        return succeeded(QString::fromStdString(it->get<std::string>()));
    if (it->is_number() || it->is_boolean())
        return succeeded(QString::fromStdString(it->dump()));
    // Objects and arrays are no address; their text could also be as deep as the whole reply.
    return failed(
        QStringLiteral("The server's reply holds no text under '%1'").arg(shown_text(response_url_key.toUtf8())));
}

}  // namespace folvane
