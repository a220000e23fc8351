#pragma once
// The address of an upload built from the server's reply by a template: literal text with
// placeholders in it, as imported custom uploaders give it (sxcu_import.h).
//
//   {json:PATH}  the value at PATH in the reply, which must then be JSON: a string as it is, a
//                number or boolean as its JSON text
//   {response}   the whole reply, without the white space around it
//   \x           the character x itself ("\{" is a brace, "\\" a backslash)
//
// PATH walks objects and arrays: names joined by dots, [N] for the Nth element (from 0) and
// ['name'] or ["name"] for a name with dots or brackets in it, with an optional "$" or "$."
// in front: "data.link", "files[0].url", "a.b[2].c", "[0].url", "$.data['x.y']".

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace folvane {

struct JsonPathStep {
    std::string name;      // the member's name, when index < 0
    qsizetype index = -1;  // the element's index in an array
};

struct TemplatePart {
    enum class Kind { Text, Json, Response };
    Kind kind = Kind::Text;
    QString text;  // Text: the literal text; Json: the path as written
    std::vector<JsonPathStep> path;
};

struct ResponseTemplate {
    std::vector<TemplatePart> parts;
    // Whether any part reads the reply as JSON.
    bool reads_json() const;
};

// The steps of a JSON path, or std::nullopt when it is no path by the rules above.
std::optional<std::vector<JsonPathStep>> parse_json_path(const QString& path);

// The template in `text`, or std::nullopt with a sentence naming the fault in `error`: a
// placeholder other than the two above ("{regex:1}" gives "{regex:...}"), an unclosed brace,
// a bad path, a trailing backslash.
std::optional<ResponseTemplate> parse_response_template(const QString& text, QString* error);

// `text` written so that parse_response_template() reads it back as plain text.
QString escape_template_text(const QString& text);

struct TemplateFill {
    bool success = false;
    QString url;    // on success
    QString error;  // on failure: names the path ("The server's reply has nothing at 'data.link'")
};

// The template's text with each placeholder replaced from `body`.  A reply that is no JSON
// where a path is read, a path that leads nowhere (a missing member, an index past the end,
// null) or to an object or array fails; so does a result that is no usable URL (empty or
// blank, with a control character).
TemplateFill fill_response_template(const ResponseTemplate& tmpl, const QByteArray& body);

}  // namespace folvane
