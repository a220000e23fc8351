// ShareX custom uploader files (.sxcu) turned into HTTP server entries, and the response URL
// templates they bring: each a hand-written file and what comes of it, or the sentence that
// refuses it.

#include "../settings/json_compare.h"
#include "upload/response_template.h"
#include "upload/sxcu_import.h"

#include <QTest>

using namespace folvane;
using json = nlohmann::ordered_json;

namespace {

// The rows live outside the test class: the meta-object compiler misreads some of their raw
// strings, and needs to see none of them.
#ifndef Q_MOC_RUN
void add_imports_rows() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");  // a JSON object: the keys to check
    QTest::newRow("bearer header, new syntax with prefix and suffix")
        << QByteArray(R"({"Version": "15.0.0", "Name": "Pics", "DestinationType": "ImageUploader, FileUploader",
            "RequestMethod": "POST", "RequestURL": "https://pics.example/api/upload", "Body": "MultipartFormData",
            "FileFormName": "image", "Headers": {"Authorization": "Bearer s3cr3t"},
            "URL": "https://cdn.example/{json:data.id}.png?raw=1"})")
        << R"({"name": "Pics", "type": "http", "upload_url": "https://pics.example/api/upload",
              "field_name": "image", "headers": {"Authorization": "Bearer s3cr3t"},
              "method": "POST", "form_fields": {}, "query": {},
              "response_url": "https://cdn.example/{json:data.id}.png?raw=1"})";
    QTest::newRow("old syntax, RequestType, form argument, no Body")
        << QByteArray(R"({"Name": "Old", "RequestType": "PUT", "RequestURL": "http://old.example/up.php",
            "FileFormName": "f", "Arguments": {"k": "api-key", "z": 3}, "ResponseType": "Text",
            "RegexList": [], "URL": "$json:files[0].url$"})")
        << R"({"name": "Old", "method": "PUT", "field_name": "f", "form_fields": {"k": "api-key", "z": "3"},
              "response_url": "{json:files[0].url}"})";
    QTest::newRow("nested arrays, two paths, literal braces")
        << QByteArray(R"({"RequestURL": "https://h.example/u", "Body": "MultipartFormData", "FileFormName": "file",
            "URL": "https://h.example/\\{x\\}/{json:a.b[2].c}#{json:$.d['e.f']}"})")
        << R"({"name": "h.example", "response_url": "https://h.example/\\{x\\}/{json:a.b[2].c}#{json:$.d['e.f']}"})";
    QTest::newRow("Parameters, escapes taken away, PATCH")
        << QByteArray(R"({"RequestMethod": "patch", "RequestURL": "https://q.example/u?a=1",
            "Parameters": {"key": "v&1 \\{2\\}", "n": "x"}, "Body": "MultipartFormData", "FileFormName": "file",
            "URL": "{response}"})")
        << R"({"method": "PATCH", "upload_url": "https://q.example/u?a=1", "query": {"key": "v&1 {2}", "n": "x"},
              "response_url": "{response}"})";
    QTest::newRow("byte order mark, no URL: the whole reply")
        << QByteArray("\xEF\xBB\xBF") +
               R"({"Name": " Bom ", "RequestURL": "https://b.example/u", "FileFormName": "file", "URL": ""})"
        << R"({"name": "Bom", "response_url": "{response}", "url_prefix": ""})";
}

void add_refuses_rows() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    const auto with = [](const char* extra) {
        return QByteArray(R"({"RequestURL": "https://r.example/u", "FileFormName": "file", )") + extra + "}";
    };
    QTest::newRow("not JSON") << QByteArray("{\"Name\": ") << "does not hold a JSON object";
    QTest::newRow("JSON array") << QByteArray("[]") << "does not hold a JSON object";
    QTest::newRow("JSON body") << with(R"("Body": "JSON", "Data": "{}")")
                               << "Body \"JSON\" cannot be imported: only MultipartFormData is supported";
    QTest::newRow("form URL-encoded body")
        << with(R"("Body": "FormURLEncoded")") << "Body \"FormURLEncoded\" cannot be imported";
    QTest::newRow("binary body") << with(R"("Body": "Binary")") << "Body \"Binary\" cannot be imported";
    QTest::newRow("no body") << with(R"("Body": "None")") << "Body \"None\" cannot be imported: it sends no file";
    QTest::newRow("GET") << with(R"("RequestMethod": "GET")")
                         << "RequestMethod \"GET\" cannot be imported: an image upload needs POST, PUT or PATCH";
    QTest::newRow("DELETE, old key") << with(R"("RequestType": "DELETE")") << "RequestMethod \"DELETE\"";
    QTest::newRow("regex list") << with(R"("RegexList": ["[a-z]+"], "URL": "$1$")") << "RegexList cannot be imported";
    QTest::newRow("regex in URL") << with(R"("URL": "https://x/{regex:1|2}")")
                                  << "URL uses {regex:...}, which cannot be imported";
    QTest::newRow("regex group, old syntax") << with(R"("URL": "$1$")") << "URL uses $1$ (a group of RegexList)";
    QTest::newRow("xml in URL") << with(R"("URL": "{xml:/a/b}")") << "URL uses {xml:...}";
    QTest::newRow("xml, old syntax") << with(R"("URL": "$xml:/a/b$")") << "URL uses {xml:...}";
    QTest::newRow("filename in URL") << with(R"("URL": "https://x/{filename}")") << "URL uses {filename}";
    QTest::newRow("bad JSON path") << with(R"("URL": "{json:a..b}")")
                                   << "URL cannot be imported: 'a..b' is no JSON path";
    QTest::newRow("unclosed brace in URL")
        << with(R"("URL": "https://x/{json:a")") << "URL cannot be imported: a '{' is never closed";
    QTest::newRow("XML reply") << with(R"("ResponseType": "RedirectionURL")")
                               << "ResponseType \"RedirectionURL\" cannot be imported: only Text is supported";
    QTest::newRow("URL shortener") << with(R"("DestinationType": "URLShortener")")
                                   << "DestinationType \"URLShortener\" cannot be imported";
    QTest::newRow("input in a header") << with(R"("Headers": {"Authorization": "Bearer {input}"})")
                                       << "Headers \"Authorization\" uses {input}, which cannot be imported";
    QTest::newRow("prompt in an argument")
        << with(R"("Arguments": {"pw": "{prompt:Password}"})") << "Arguments \"pw\" uses {prompt:...}";
    QTest::newRow("random in a parameter")
        << with(R"("Parameters": {"r": "{random:a|b}"})") << "Parameters \"r\" uses {random:...}";
    QTest::newRow("select in the request URL")
        << QByteArray(R"({"RequestURL": "https://{select:a|b}.example/u", "FileFormName": "file"})")
        << "RequestURL uses {select:...}";
    QTest::newRow("base64, old syntax") << with(R"("Headers": {"Authorization": "Basic $base64:u:p$"})")
                                        << "Headers \"Authorization\" uses {base64:...}";
    QTest::newRow("filename in an argument")
        << with(R"("Arguments": {"name": "{filename}"})") << "Arguments \"name\" uses {filename}";
    QTest::newRow("header value not text")
        << with(R"("Headers": {"X-N": {"a": 1}})") << "Headers \"X-N\" cannot be imported: its value must be a text";
    QTest::newRow("header name unusable") << with(R"("Headers": {"X:Y": "1"})") << "Header 'X:Y' is not a valid header";
    QTest::newRow("no file form name") << QByteArray(
                                              R"({"RequestURL": "https://r.example/u", "Body": "MultipartFormData"})")
                                       << "FileFormName cannot be imported: it is missing or empty";
    QTest::newRow("no request URL") << QByteArray(R"({"FileFormName": "file"})")
                                    << "RequestURL cannot be imported: it must be an http or https address";
    QTest::newRow("ftp request URL") << QByteArray(R"({"RequestURL": "ftp://r.example/", "FileFormName": "f"})")
                                     << "RequestURL cannot be imported";
    QTest::newRow("Name not text") << with(R"("Name": 5)") << "Name cannot be imported: it must be a text";
}

void add_fills_templates_rows() {
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("url");    // "" when it fails
    QTest::addColumn<QString>("error");  // part of the failure
    const QByteArray nested = R"({"data": {"link": "https://i.test/a.png", "id": 7, "ok": true,
                                  "files": [{"url": "https://i.test/f0"}, {"url": "https://i.test/f1"}],
                                  "x.y": {"z": "dotted"}, "none": null, "obj": {}}})";
    QTest::newRow("member") << "{json:data.link}" << nested << "https://i.test/a.png"
                            << "";
    QTest::newRow("prefix, number, suffix") << "https://c.test/{json:data.id}.png" << nested << "https://c.test/7.png"
                                            << "";
    QTest::newRow("array element") << "{json:data.files[1].url}" << nested << "https://i.test/f1"
                                   << "";
    QTest::newRow("dollar and quoted name") << "u:{json:$.data['x.y'].z}" << nested << "u:dotted"
                                            << "";
    QTest::newRow("two paths") << "{json:data.link}#{json:data.ok}" << nested << "https://i.test/a.png#true"
                               << "";
    QTest::newRow("escaped braces") << "https://e.test/\\{{json:data.id}\\}" << nested << "https://e.test/{7}"
                                    << "";
    QTest::newRow("root array") << "{json:[0].u}" << QByteArray(R"([{"u": "https://r.test/0"}])") << "https://r.test/0"
                                << "";
    QTest::newRow("whole reply") << "{response}" << QByteArray("  https://t.test/x \n") << "https://t.test/x"
                                 << "";
    QTest::newRow("missing member") << "{json:data.lnk}" << nested << ""
                                    << "The server's reply has nothing at 'data.lnk'";
    QTest::newRow("index past the end") << "{json:data.files[2].url}" << nested << ""
                                        << "nothing at 'data.files[2].url'";
    QTest::newRow("index into an object") << "{json:data[0]}" << nested << ""
                                          << "nothing at 'data[0]'";
    QTest::newRow("null") << "{json:data.none}" << nested << ""
                          << "nothing at 'data.none'";
    QTest::newRow("object") << "{json:data.obj}" << nested << ""
                            << "holds no text at 'data.obj'";
    QTest::newRow("not JSON") << "{json:a}" << QByteArray("stored") << ""
                              << "not valid JSON";
    QTest::newRow("empty result") << "{response}" << QByteArray("  ") << ""
                                  << "is empty";
    QTest::newRow("line break in value") << "{json:u}" << QByteArray(R"({"u": "https://a\nb"})") << ""
                                         << "control character";
}

void add_refuses_templates_rows() {
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QString>("error");
    QTest::newRow("other placeholder") << "{header:Location}"
                                       << "it uses {header:...}";
    QTest::newRow("lone closing brace") << "a}"
                                        << "a '}' closes nothing";
    QTest::newRow("trailing backslash") << "a\\"
                                        << "lone backslash";
    QTest::newRow("empty path") << "{json:}"
                                << "'' is no JSON path";
    QTest::newRow("path ends with a dot") << "{json:a.}"
                                          << "'a.' is no JSON path";
    QTest::newRow("name after an index") << "{json:a[0]b}"
                                         << "'a[0]b' is no JSON path";
    QTest::newRow("index not a number") << "{json:a[x]}"
                                        << "'a[x]' is no JSON path";
    QTest::newRow("unclosed index") << "{json:a[0}"
                                    << "'a[0' is no JSON path";
}

#endif

}  // namespace

class TestSxcuImport : public QObject {
    Q_OBJECT

private slots:
    // Files that import: the keys of the entry they give (every other HTTP key keeps the value a
    // new entry has).
    void imports_data() { add_imports_rows(); }
    void imports() {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        const SxcuImport result = import_sxcu(file);
        QVERIFY2(result.ok(), qPrintable(result.error));
        const json want = json::parse(expected.toStdString());
        for (auto it = want.begin(); it != want.end(); ++it) {
            if (it->is_null()) {
                QVERIFY2(!result.entry.contains(it.key()), it.key().c_str());
                continue;
            }
            QVERIFY2(result.entry.contains(it.key()), it.key().c_str());
            JCOMPARE(result.entry.at(it.key()), *it);
        }
        // Every key of the type, in the table's order, after the name: an entry as the form writes it.
        std::vector<std::string> keys;
        for (auto it = result.entry.begin(); it != result.entry.end(); ++it)
            keys.push_back(it.key());
        QCOMPARE(keys,
                 (std::vector<std::string>{"name", "type", "upload_url", "field_name", "headers", "response_url_key",
                                           "url_prefix", "method", "form_fields", "query", "response_url"}));
        QVERIFY(!result.entry.contains("id"));
    }

    // Files that are refused, each with the sentence that names the field.
    void refuses_data() { add_refuses_rows(); }
    void refuses() {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        const SxcuImport result = import_sxcu(file);
        QVERIFY2(!result.ok(), result.entry.dump().c_str());
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        QVERIFY(result.entry.is_null());
    }

    // Templates filled from replies: the URL, or the failure that names the path.
    void fills_templates_data() { add_fills_templates_rows(); }
    void fills_templates() {
        QFETCH(QString, tmpl);
        QFETCH(QByteArray, reply);
        QFETCH(QString, url);
        QFETCH(QString, error);
        QString parse_error;
        const auto parsed = parse_response_template(tmpl, &parse_error);
        QVERIFY2(parsed, qPrintable(parse_error));
        const TemplateFill fill = fill_response_template(*parsed, reply);
        QCOMPARE(fill.success, url.size() > 0);
        QCOMPARE(fill.url, url);
        QVERIFY2(fill.error.contains(error), qPrintable(fill.error));
    }

    // Text that is no template: the sentence says why.
    void refuses_templates_data() { add_refuses_templates_rows(); }
    void refuses_templates() {
        QFETCH(QString, tmpl);
        QFETCH(QString, error);
        QString parse_error;
        QVERIFY(!parse_response_template(tmpl, &parse_error));
        QVERIFY2(parse_error.contains(error), qPrintable(parse_error));
    }
};

QTEST_MAIN(TestSxcuImport)
#include "test_sxcu_import.moc"
