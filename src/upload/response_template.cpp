#include "upload/response_template.h"

#include "base/usable_text.h"

#include <nlohmann/json.hpp>

namespace folvane {

namespace {

// The text of a placeholder's kind as a failure names it: "{regex:...}", "{filename}".
QString placeholder_words(const QString& inside) {
    const qsizetype colon = inside.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return QLatin1Char('{') + inside + QLatin1Char('}');
    return QLatin1Char('{') + inside.left(colon) + QStringLiteral(":...}");
}

TemplateFill fill_failed(const QString& error) {
    TemplateFill fill;
    fill.error = error;
    return fill;
}

}  // namespace

bool ResponseTemplate::reads_json() const {
    for (const TemplatePart& part : parts) {
        if (part.kind == TemplatePart::Kind::Json)
            return true;
    }
    return false;
}

std::optional<std::vector<JsonPathStep>> parse_json_path(const QString& path) {
    const std::string text = path.toStdString();
    size_t i = 0;
    if (i < text.size() && text[i] == '$') {
        ++i;
        if (i < text.size() && text[i] == '.')
            ++i;
    }
    std::vector<JsonPathStep> steps;
    bool after_dot = true;  // a name may follow (at the start, or after a dot)
    while (i < text.size()) {
        const char c = text[i];
        if (c == '[') {
            const size_t close = text.find(']', i);
            if (close == std::string::npos)
                return std::nullopt;
            const std::string inside = text.substr(i + 1, close - i - 1);
            JsonPathStep step;
            if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') &&
                inside.back() == inside.front()) {
                step.name = inside.substr(1, inside.size() - 2);
            } else {
                if (inside.empty() || inside.size() > 9 || inside.find_first_not_of("0123456789") != std::string::npos)
                    return std::nullopt;
                step.index = std::stoll(inside);
            }
            steps.push_back(step);
            i = close + 1;
            after_dot = false;
        } else if (c == '.') {
            if (after_dot)
                return std::nullopt;  // ".." or a leading dot
            after_dot = true;
            ++i;
        } else {
            if (!after_dot)
                return std::nullopt;  // "a[0]b"
            const size_t end = text.find_first_of(".[]", i);
            const size_t stop = end == std::string::npos ? text.size() : end;
            if (stop < text.size() && text[stop] == ']')
                return std::nullopt;
            steps.push_back({text.substr(i, stop - i), -1});
            i = stop;
            after_dot = false;
        }
    }
    if (steps.empty() || after_dot)
        return std::nullopt;
    return steps;
}

std::optional<ResponseTemplate> parse_response_template(const QString& text, QString* error) {
    ResponseTemplate tmpl;
    QString literal;
    const auto flush = [&] {
        if (!literal.isEmpty())
            tmpl.parts.push_back({TemplatePart::Kind::Text, literal, {}});
        literal.clear();
    };
    const auto fail = [&](const QString& why) -> std::optional<ResponseTemplate> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= text.size())
                return fail(QStringLiteral("it ends with a lone backslash"));
            literal += text[++i];
        } else if (c == QLatin1Char('{')) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            if (close < 0)
                return fail(QStringLiteral("a '{' is never closed"));
            const QString inside = text.mid(i + 1, close - i - 1);
            if (inside == QLatin1String("response")) {
                flush();
                tmpl.parts.push_back({TemplatePart::Kind::Response, {}, {}});
            } else if (inside.startsWith(QLatin1String("json:"))) {
                const QString path = inside.mid(5);
                const auto steps = parse_json_path(path);
                if (!steps)
                    return fail(QStringLiteral("'%1' is no JSON path").arg(path));
                flush();
                tmpl.parts.push_back({TemplatePart::Kind::Json, path, *steps});
            } else {
                return fail(QStringLiteral("it uses %1, which cannot be read here").arg(placeholder_words(inside)));
            }
            i = close;
        } else if (c == QLatin1Char('}')) {
            return fail(QStringLiteral("a '}' closes nothing"));
        } else {
            literal += c;
        }
    }
    flush();
    return tmpl;
}

QString escape_template_text(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

TemplateFill fill_response_template(const ResponseTemplate& tmpl, const QByteArray& body) {
    nlohmann::json reply;
    if (tmpl.reads_json()) {
        reply = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        if (reply.is_discarded())
            return fill_failed(QStringLiteral("The server's reply is not valid JSON"));
    }
    QString url;
    for (const TemplatePart& part : tmpl.parts) {
        switch (part.kind) {
        case TemplatePart::Kind::Text:
            url += part.text;
            break;
        case TemplatePart::Kind::Response:
            url += QString::fromUtf8(body).trimmed();
            break;
        case TemplatePart::Kind::Json: {
            const nlohmann::json* at = &reply;
            for (const JsonPathStep& step : part.path) {
                if (step.index >= 0) {
                    at = at->is_array() && size_t(step.index) < at->size() ? &(*at)[size_t(step.index)] : nullptr;
                } else if (at->is_object()) {
                    const auto it = at->find(step.name);
                    at = it == at->end() ? nullptr : &*it;
                } else {
                    at = nullptr;
                }
                if (!at)
                    break;
            }
            if (!at || at->is_null())
                return fill_failed(QStringLiteral("The server's reply has nothing at '%1'").arg(part.text));
            if (at->is_string())
                url += QString::fromStdString(at->get<std::string>());
            else if (at->is_number() || at->is_boolean())
                url += QString::fromStdString(at->dump());
            else
                return fill_failed(QStringLiteral("The server's reply holds no text at '%1'").arg(part.text));
            break;
        }
        }
    }
    if (!is_usable_url(url)) {
        return fill_failed(url.trimmed().isEmpty()
                               ? QStringLiteral("The URL built from the server's reply is empty")
                               : QStringLiteral("The URL built from the server's reply has a line break or another "
                                                "control character"));
    }
    TemplateFill fill;
    fill.success = true;
    fill.url = url;
    return fill;
}

}  // namespace folvane
