#include "upload/http_reply.h"

#include "base/usable_text.h"
#include "upload/upload_backends.h"

#include <QList>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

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

// Text from the server shown inside an error message: printable ASCII only, at most `limit`
// characters.
QString shown_text(const QByteArray& raw, qsizetype limit = 200) {
    QString text;
    for (const char c : raw.left(limit)) {
        if (c >= 0x20 && c < 0x7f)
            text += QLatin1Char(c);
        else
            text += QLatin1Char('?');
    }
    if (raw.size() > limit)
        text += QStringLiteral("...");
    return text;
}

// The reply with every secret, and every word of four or more characters in one ("Bearer
// t0k3n" gives "t0k3n" too), replaced by "***", as written and as JSON writes it.
QByteArray masked(QByteArray body, const QList<QByteArray>& secrets) {
    QList<QByteArray> hidden;
    for (const QByteArray& secret : secrets) {
        hidden.append(secret);
        for (const QByteArray& word : secret.simplified().split(' ')) {
            if (word.size() >= 4)
                hidden.append(word);
        }
    }
    // The longest first, so that a word does not break up the whole value before it is found.
    std::sort(hidden.begin(), hidden.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    for (const QByteArray& text : std::as_const(hidden)) {
        if (text.isEmpty())
            continue;
        body.replace(text, "***");
        const std::string escaped =
            nlohmann::json(text.toStdString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        QByteArray in_json = QByteArray::fromStdString(escaped.substr(1, escaped.size() - 2));
        body.replace(in_json, "***");
        body.replace(in_json.replace("/", "\\/"), "***");  // some writers escape "/" too
    }
    return body;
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

// The failure of a reply whose size or status alone fails the upload, or std::nullopt for a
// 2xx reply of an allowed size.
std::optional<HttpReplyOutcome> status_failure(long status, const QByteArray& headers, const QByteArray& body) {
    if (body.size() > kMaxReplyBytes)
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
    return std::nullopt;
}

}  // namespace

HttpReplyOutcome http_reply_outcome(long status, const QByteArray& headers, const QByteArray& body,
                                    const QString& response_url_key, const QString& url_prefix, const QString& filename,
                                    const QList<QByteArray>& secrets) {
    if (const auto failure = status_failure(status, headers, body))
        return *failure;

    if (response_url_key.isEmpty())
        return succeeded(url_from_prefix(url_prefix, filename));

    const nlohmann::json reply = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (reply.is_discarded())
        return failed(QStringLiteral("The server's reply is not valid JSON"));
    if (!reply.is_object())
        return failed(QStringLiteral("The server's reply is not a JSON object"));
    const QString key = shown_text(response_url_key.toUtf8());
    const auto it = reply.find(response_url_key.toStdString());
    QString url;
    if (it == reply.end() || it->is_null())
        url.clear();
    else if (it->is_string())
        url = QString::fromStdString(it->get<std::string>());
    else if (it->is_number() || it->is_boolean())
        url = QString::fromStdString(it->dump());
    else  // objects and arrays are no address; their text could also be as deep as the whole reply
        return failed(QStringLiteral("The server's reply holds no text under '%1'").arg(key));
    if (is_usable_url(url))
        return succeeded(url);
    QString what;
    if (it == reply.end())
        what = QStringLiteral("The server's reply has no '%1' key");
    else if (url.trimmed().isEmpty())
        what = QStringLiteral("The server's reply has no URL under '%1'");
    else
        what = QStringLiteral(
            "The server's reply has a URL with a line break or another control character "
            "under '%1'");
    return failed(what.arg(key) + QStringLiteral("; it began: ") +
                  shown_text(masked(body, secrets).trimmed(), kReplyShownChars));
}

HttpReplyOutcome http_template_reply_outcome(long status, const QByteArray& headers, const QByteArray& body,
                                             const ResponseTemplate& response_url, const QList<QByteArray>& secrets) {
    if (const auto failure = status_failure(status, headers, body))
        return *failure;
    const TemplateFill fill = fill_response_template(response_url, body);
    if (fill.success)
        return succeeded(fill.url);
    return failed(fill.error + QStringLiteral("; it began: ") +
                  shown_text(masked(body, secrets).trimmed(), kReplyShownChars));
}

}  // namespace folvane
