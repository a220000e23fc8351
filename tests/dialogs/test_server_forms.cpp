// The server forms as the field table makes them: one row per field of each type, each widget
// named by its key, what the form writes for each kind, and what it shows for an entry edited by
// hand.  A row added to the table is covered here without a new test.
#include "../settings/json_compare.h"
#include "dialogs/server_forms.h"
#include "settings/server_fields.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

using namespace folvane;
using json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(const folvane::ServerType*)

namespace {

// A distinct value per row, with spaces around it where the kind keeps them.
QString typed_value(const ServerField& field) { return QStringLiteral("  v-%1  ").arg(QString::fromLatin1(field.key)); }

}  // namespace

class TestServerForms : public QObject {
    Q_OBJECT

private slots:
    void each_type_data() {
        QTest::addColumn<const ServerType*>("type");
        for (const ServerType& type : server_types())
            QTest::newRow(type.id) << &type;
    }

    // Every row has its widget; what is typed comes back in the table's order, trimmed except
    // for secrets; the entry loads back into the same form.
    void each_type() {
        QFETCH(const ServerType*, type);
        ServerForm form(*type);
        QCOMPARE(form.objectName(), QStringLiteral("form_") + QString::fromLatin1(type->id));

        json expected = {{"type", type->id}};
        int port = 1000;
        for (const ServerField& field : type->fields) {
            QWidget* widget = form.findChild<QWidget*>(QString::fromLatin1(field.key));
            if (!field.in_form) {
                QVERIFY2(!widget, field.key);
                continue;
            }
            QVERIFY2(widget, field.key);
            switch (field.kind) {
            case FieldKind::Text:
            case FieldKind::Path:
                static_cast<QLineEdit*>(widget)->setText(typed_value(field));
                expected[field.key] = typed_value(field).trimmed().toStdString();
                break;
            case FieldKind::Secret:
                QCOMPARE(static_cast<QLineEdit*>(widget)->echoMode(), QLineEdit::Password);
                static_cast<QLineEdit*>(widget)->setText(typed_value(field));
                expected[field.key] = typed_value(field).toStdString();
                break;
            case FieldKind::Headers:
                QCOMPARE(static_cast<QLineEdit*>(widget)->echoMode(), QLineEdit::Password);
                static_cast<QLineEdit*>(widget)->setText(typed_value(field));
                expected[field.key] = {{"Authorization", typed_value(field).trimmed().toStdString()}};
                break;
            case FieldKind::Port:
                QCOMPARE(static_cast<QSpinBox*>(widget)->value(), field.fallback.get<int>());
                static_cast<QSpinBox*>(widget)->setValue(++port);
                expected[field.key] = port;
                break;
            case FieldKind::Boolean:
                static_cast<QCheckBox*>(widget)->setChecked(true);
                expected[field.key] = true;
                break;
            }
        }
        const json written = form.get_config();
        JCOMPARE(written, expected);
        QCOMPARE(QString::fromStdString(written.dump()), QString::fromStdString(expected.dump()));  // key order

        ServerForm other(*type);
        other.load_config(written);
        JCOMPARE(other.get_config(), written);

        // A new entry of the type is what its untouched form writes, key for key.
        QCOMPARE(QString::fromStdString(ServerForm(*type).get_config().dump()),
                 QString::fromStdString(new_server_fields(*type).dump()));
    }

    // Hand-edited entries: a missing key or a value of the wrong kind shows the row's start
    // value; a row that fills its fallback writes it back for a field left empty; headers other
    // than Authorization are not shown.
    void hand_edited_entries_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("written");
        QTest::newRow("sftp, empty") << "sftp"
                                     << "{}"
                                     << R"({"type":"sftp","host":"","port":22,"username":"","password":"",)"
                                        R"("key_path":"","remote_dir":"","url_prefix":""})";
        QTest::newRow("ftp, wrong kinds") << "ftp"
                                          << R"({"host":7,"port":"x","use_tls":"true","password":null})"
                                          << R"({"type":"ftp","host":"","port":21,"username":"","password":"",)"
                                             R"("use_tls":false,"remote_dir":"","url_prefix":""})";
        QTest::newRow("s3, blank region") << "s3"
                                          << R"({"region":"  ","bucket":" b "})"
                                          << R"({"type":"s3","endpoint_url":"","region":"auto","bucket":"b",)"
                                             R"("s3_key_id":"","s3_key_secret":"","prefix":"","url_prefix":""})";
        // The form edits Authorization only; other headers (an imported uploader's key) stay.
        QTest::newRow("http, other headers")
            << "http"
            << R"({"headers":{"X-Key":"k","Authorization":" Bearer t "},"field_name":""})"
            << R"({"type":"http","upload_url":"","field_name":"file","headers":{"X-Key":"k","Authorization":"Bearer t"},)"
               R"("response_url_key":"","url_prefix":""})";
        QTest::newRow("http, other headers, authorization cleared")
            << "http"
            << R"({"headers":{"authorization":"","X-Key":"k"}})"
            << R"({"type":"http","upload_url":"","field_name":"file","headers":{"X-Key":"k"},)"
               R"("response_url_key":"","url_prefix":""})";
    }
    void hand_edited_entries() {
        QFETCH(QString, type);
        QFETCH(QString, entry);
        QFETCH(QString, written);
        const ServerType* found = find_server_type(type.toStdString());
        QVERIFY(found);
        ServerForm form(*found);
        form.load_config(json::parse(entry.toStdString()));
        QCOMPARE(QString::fromStdString(form.get_config().dump()),
                 QString::fromStdString(json::parse(written.toStdString()).dump()));
    }

    // Rows the form does not show (those of imported uploaders): an entry's values come back
    // as they were, whatever is typed into the shown rows; an entry without them gets none, and
    // loading it drops those of the entry loaded before.
    void rows_not_in_the_form_are_kept_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("written");
        QTest::newRow("imported")
            << R"({"upload_url":"https://u.test/up","method":"PUT","form_fields":{"k":"v"},"query":{"q":"1"},)"
               R"("response_url":"{json:data.link}"})"
            << R"({"type":"http","upload_url":"https://u.test/typed","field_name":"file","headers":{},)"
               R"("response_url_key":"","url_prefix":"","method":"PUT","form_fields":{"k":"v"},"query":{"q":"1"},)"
               R"("response_url":"{json:data.link}"})";
        QTest::newRow("some, kept as they are")
            << R"({"response_url":7,"method":"PATCH"})"
            << R"({"type":"http","upload_url":"https://u.test/typed","field_name":"file","headers":{},)"
               R"("response_url_key":"","url_prefix":"","method":"PATCH","response_url":7})";
        QTest::newRow("none") << R"({"upload_url":"x"})"
                              << R"({"type":"http","upload_url":"https://u.test/typed","field_name":"file",)"
                                 R"("headers":{},"response_url_key":"","url_prefix":""})";
    }
    void rows_not_in_the_form_are_kept() {
        QFETCH(QString, entry);
        QFETCH(QString, written);
        ServerForm form(*find_server_type("http"));
        form.load_config(json::parse(R"({"method":"PUT","query":{"old":"x"},"form_fields":{"old":"y"}})"));
        form.load_config(json::parse(entry.toStdString()));
        form.findChild<QLineEdit*>(QStringLiteral("upload_url"))->setText(QStringLiteral("https://u.test/typed"));
        QCOMPARE(QString::fromStdString(form.get_config().dump()),
                 QString::fromStdString(json::parse(written.toStdString()).dump()));
    }

    // The settings store blanks these in every entry, whatever its type: the files written
    // before the table existed hold exactly these as "", and must keep doing so.  The maps
    // after "headers" came with imported uploaders; entries without them are written as before.
    void secret_rows_are_those_the_file_blanks() {
        QCOMPARE(secret_field_keys(), (std::vector<std::string>{"password", "s3_key_secret"}));
        QCOMPARE(header_field_keys(), (std::vector<std::string>{"headers", "form_fields", "query"}));
    }
};

QTEST_MAIN(TestServerForms)
#include "test_server_forms.moc"
