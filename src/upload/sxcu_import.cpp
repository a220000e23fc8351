#include "upload/sxcu_import.h"

#include "settings/server_fields.h"
#include "upload/response_template.h"
#include "upload/server_configs.h"
#include "upload/upload_support.h"

#include <QFile>
#include <QStringList>
#include <QUrl>

namespace folvane {

namespace {

using json = nlohmann::ordered_json;

// A refusal: the sentence that import_sxcu() returns.
struct Refusal {
    QString text;
};

[[noreturn]] void refuse(const QString& text) { throw Refusal{text}; }

// Placeholders ShareX fills while it uploads, in either syntax ({name...} and $name...$).
const QStringList& placeholder_names() {
    static const QStringList kNames = {
        QStringLiteral("response"), QStringLiteral("responseurl"), QStringLiteral("header"),
        QStringLiteral("json"),     QStringLiteral("xml"),         QStringLiteral("regex"),
        QStringLiteral("filename"), QStringLiteral("name"),        QStringLiteral("random"),
        QStringLiteral("select"),   QStringLiteral("prompt"),      QStringLiteral("input"),
        QStringLiteral("base64"),   QStringLiteral("inputbox"),    QStringLiteral("outputurl"),
        QStringLiteral("username"), QStringLiteral("rnd"),
    };
    return kNames;
}

// The placeholder that starts at `text[at]` ('{' or '$'), as "{input}" or "{random:...}", with
// its end in `end`; "" when none starts there.  "$1$" (a group of the RegexList) counts too.
QString placeholder_at(const QString& text, qsizetype at, qsizetype* end = nullptr) {
    const QChar open = text[at];
    const QChar close = open == QLatin1Char('{') ? QLatin1Char('}') : QLatin1Char('$');
    qsizetype i = at + 1;
    while (i < text.size() && (text[i].isLetterOrNumber() || text[i] == QLatin1Char('_')))
        ++i;
    const QString word = text.mid(at + 1, i - at - 1).toLower();
    if (word.isEmpty() || i >= text.size() || (text[i] != close && text[i] != QLatin1Char(':')))
        return {};
    bool digits = false;
    word.toInt(&digits);
    if (!digits && !placeholder_names().contains(word))
        return {};
    const qsizetype stop = text.indexOf(close, i);
    if (stop < 0)
        return {};
    if (end)
        *end = stop;
    if (digits)
        return QStringLiteral("$%1$ (a group of RegexList)").arg(word);
    return text[i] == close ? QLatin1Char('{') + word + QLatin1Char('}')
                            : QLatin1Char('{') + word + QStringLiteral(":...}");
}

// A value that is sent as it stands: refused when it holds a placeholder, else with ShareX's
// escapes ("\{", "\}", "\\", "\$") taken away.
QString plain_value(const QString& value, const QString& where) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size() && QStringLiteral("{}\\$").contains(value[i + 1])) {
            out += value[++i];
            continue;
        }
        if (c == QLatin1Char('{') || c == QLatin1Char('$')) {
            const QString placeholder = placeholder_at(value, i);
            if (!placeholder.isEmpty())
                refuse(where + QStringLiteral(" uses ") + placeholder +
                       QStringLiteral(", which cannot be imported: values filled in at upload time are not "
                                      "supported"));
        }
        out += c;
    }
    return out;
}

// The text value of `key`, or `fallback` when the key is missing or null.
QString text_of(const json& file, const char* key, const QString& fallback = {}) {
    const auto it = file.find(key);
    if (it == file.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        refuse(QString::fromLatin1(key) + QStringLiteral(" cannot be imported: it must be a text"));
    return QString::fromStdString(it->get<std::string>());
}

// The map under `key` ({} when missing or null), each value a text, cleared of escapes and
// refused with a placeholder.
json map_of(const json& file, const char* key) {
    json out = json::object();
    const auto it = file.find(key);
    if (it == file.end() || it->is_null())
        return out;
    if (!it->is_object())
        refuse(QString::fromLatin1(key) + QStringLiteral(" cannot be imported: it must be a map of names to texts"));
    for (auto item = it->begin(); item != it->end(); ++item) {
        const QString where =
            QString::fromLatin1(key) + QStringLiteral(" \"") + QString::fromStdString(item.key()) + QLatin1Char('"');
        QString value;
        if (item->is_string())
            value = QString::fromStdString(item->get<std::string>());
        else if (item->is_number() || item->is_boolean())
            value = QString::fromStdString(item->dump());
        else
            refuse(where + QStringLiteral(" cannot be imported: its value must be a text"));
        const QString name = plain_value(QString::fromStdString(item.key()), where);
        out[name.toStdString()] = plain_value(value, where).toStdString();
    }
    return out;
}

// The URL template of the file in the syntax of response_template.h.
QString response_url_of(const QString& url) {
    if (url.trimmed().isEmpty())
        return QStringLiteral("{response}");
    QString out;
    for (qsizetype i = 0; i < url.size(); ++i) {
        const QChar c = url[i];
        if (c == QLatin1Char('\\') && i + 1 < url.size()) {
            out += escape_template_text(QString(url[++i]));
            continue;
        }
        qsizetype end = -1;
        const QString placeholder =
            c == QLatin1Char('{') || c == QLatin1Char('$') ? placeholder_at(url, i, &end) : QString();
        if (placeholder.isEmpty() && c == QLatin1Char('{') && url.indexOf(QLatin1Char('}'), i) < 0)
            refuse(QStringLiteral("URL cannot be imported: a '{' is never closed"));
        if (placeholder.isEmpty()) {
            out += escape_template_text(QString(c));
            continue;
        }
        const QString inside = url.mid(i + 1, end - i - 1);
        if (placeholder == QLatin1String("{json:...}")) {
            out += QStringLiteral("{json:") + inside.mid(inside.indexOf(QLatin1Char(':')) + 1) + QLatin1Char('}');
        } else if (placeholder == QLatin1String("{response}")) {
            out += QStringLiteral("{response}");
        } else {
            refuse(QStringLiteral("URL uses ") + placeholder +
                   QStringLiteral(", which cannot be imported: only {json:...} (or $json:...$) and {response} are "
                                  "supported"));
        }
        i = end;
    }
    QString error;
    if (!parse_response_template(out, &error))
        refuse(QStringLiteral("URL cannot be imported: ") + error);
    return out;
}

ServerConfig entry_of(const json& file) {
    const QString destination = text_of(file, "DestinationType");
    if (!destination.isEmpty() && !destination.contains(QLatin1String("ImageUploader")) &&
        !destination.contains(QLatin1String("FileUploader")))
        refuse(QStringLiteral("DestinationType \"%1\" cannot be imported: only image and file uploaders are supported")
                   .arg(destination));

    const QString method =
        text_of(file, "RequestMethod", text_of(file, "RequestType", QStringLiteral("POST"))).trimmed().toUpper();
    if (method != QLatin1String("POST") && method != QLatin1String("PUT") && method != QLatin1String("PATCH"))
        refuse(QStringLiteral("RequestMethod \"%1\" cannot be imported: an image upload needs POST, PUT or PATCH")
                   .arg(method));

    const QString request_url = plain_value(text_of(file, "RequestURL").trimmed(), QStringLiteral("RequestURL"));
    const QUrl parsed(request_url, QUrl::StrictMode);
    if (request_url.isEmpty() || !parsed.isValid() || parsed.host().isEmpty() ||
        (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")))
        refuse(QStringLiteral("RequestURL cannot be imported: it must be an http or https address"));

    const QString body = text_of(file, "Body");
    if (body == QLatin1String("None"))
        refuse(
            QStringLiteral("Body \"None\" cannot be imported: it sends no file; only MultipartFormData is supported"));
    if (!body.isEmpty() && body != QLatin1String("MultipartFormData"))
        refuse(QStringLiteral("Body \"%1\" cannot be imported: only MultipartFormData is supported").arg(body));

    const QString form_name = plain_value(text_of(file, "FileFormName").trimmed(), QStringLiteral("FileFormName"));
    if (form_name.isEmpty())
        refuse(
            QStringLiteral("FileFormName cannot be imported: it is missing or empty, and the file must be sent as "
                           "a named form field"));

    const QString response_type = text_of(file, "ResponseType", QStringLiteral("Text"));
    if (response_type != QLatin1String("Text"))
        refuse(QStringLiteral("ResponseType \"%1\" cannot be imported: only Text is supported").arg(response_type));

    const auto regex = file.find("RegexList");
    if (regex != file.end() && !regex->is_null() && !(regex->is_array() && regex->empty()))
        refuse(QStringLiteral("RegexList cannot be imported: regular expressions over the reply are not supported"));

    const json headers = map_of(file, "Headers");
    const json arguments = map_of(file, "Arguments");
    const json parameters = map_of(file, "Parameters");
    const QString response_url = response_url_of(text_of(file, "URL"));

    QString name = text_of(file, "Name").trimmed();
    if (name.isEmpty())
        name = parsed.host();

    ServerConfig entry = {{"name", name.toStdString()}};
    const ServerConfig fields = new_server_fields(*find_server_type("http"));
    for (auto it = fields.begin(); it != fields.end(); ++it)
        entry[it.key()] = it.value();
    entry["upload_url"] = request_url.toStdString();
    entry["field_name"] = form_name.toStdString();
    entry["headers"] = headers;
    entry["method"] = method.toStdString();
    entry["form_fields"] = arguments;
    entry["query"] = parameters;
    entry["response_url"] = response_url.toStdString();

    // What an upload would find wrong with the entry (a header name it cannot send, ...).
    try {
        parse_http_config(entry);
    } catch (const UploadFailure& failure) {
        refuse(QStringLiteral("The uploader cannot be imported: ") + QString::fromStdString(failure.what()));
    }
    return entry;
}

}  // namespace

SxcuImport import_sxcu(const QByteArray& bytes) {
    SxcuImport result;
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const json file = json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        result.error = QStringLiteral("The file is not a ShareX custom uploader: it does not hold a JSON object");
        return result;
    }
    try {
        result.entry = entry_of(file);
    } catch (const Refusal& refusal) {
        result.error = refusal.text;
    }
    return result;
}

SxcuImport import_sxcu_file(const QString& path) {
    // A .sxcu file is a few kilobytes; anything this large is no uploader.
    constexpr qint64 kMaxFileBytes = 1024 * 1024;
    QFile file(path);
    SxcuImport refused;
    if (!file.open(QIODevice::ReadOnly)) {
        refused.error = file.errorString();
        return refused;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        refused.error = QStringLiteral("The file is too large for a custom uploader");
        return refused;
    }
    return import_sxcu(bytes);
}

}  // namespace folvane
