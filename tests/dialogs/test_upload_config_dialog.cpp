// The upload server dialog driven through its controls, offscreen, with a real settings file in
// the test's home folder and an in-memory credential store.
#include "../settings/json_compare.h"
#include "../upload/server_fixture.h"
#include "dialogs/server_forms.h"
#include "dialogs/upload_config_dialog.h"
#include "modal_catcher.h"
#include "settings/credential_store.h"
#include "settings/installation.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

using namespace folvane;
using namespace folvane::test;
using json = nlohmann::ordered_json;

namespace {

// The dialog's widgets, found by their object names.
struct DialogWidgets {
    UploadConfigDialog& d;

    explicit DialogWidgets(UploadConfigDialog& dialog) : d(dialog) {}

    const std::optional<std::string>& editing_id() const { return d.editing_id(); }
    QListWidget* server_list() const { return d.findChild<QListWidget*>(QStringLiteral("server_list")); }
    QLineEdit* name_edit() const { return d.findChild<QLineEdit*>(QStringLiteral("name_edit")); }
    QComboBox* type_combo() const { return d.findChild<QComboBox*>(QStringLiteral("type_combo")); }
    QStackedWidget* form_stack() const { return d.findChild<QStackedWidget*>(QStringLiteral("form_stack")); }
    QWidget* form(const std::string& type) const {
        return d.findChild<QWidget*>(QStringLiteral("form_") + QString::fromStdString(type));
    }

    static QIcon active_icon() { return UploadConfigDialog::active_icon(); }
};

QPushButton* button(QWidget* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Presses a button that writes the settings ("+ Add", "Remove", "Save") or tests the connection,
// and waits until the dialog says it has ended (its result box answered).
void press(UploadConfigDialog& d, const QString& text) {
    const bool test = text == QLatin1String("Test Connection");
    QSignalSpy ended(&d, test ? SIGNAL(test_finished()) : SIGNAL(write_finished(bool)));
    QPushButton* b = button(&d, text);
    QVERIFY2(b && b->isEnabled(), qPrintable(text));
    b->click();
    QVERIFY2(ended.count() || ended.wait(20000), qPrintable(text));
}

QLineEdit* field(UploadConfigDialog& d, const char* type, const char* key) {
    return DialogWidgets(d).form(type)->findChild<QLineEdit*>(QString::fromLatin1(key));
}

bool has_dot(const QListWidget* list, int row) { return !list->item(row)->icon().isNull(); }

// An HTTP server whose token is in the credential store (item "srv00001/headers/Authorization").
const QByteArray kServerWithToken = R"({"upload_servers": [{"id": "srv00001", "name": "Mine", "type": "http",
    "upload_url": "http://127.0.0.1:9/up", "headers": {"Authorization": ""}}], "active_server_id": "srv00001"})";

QByteArray settings_file() {
    QFile f(settings_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_settings(const QByteArray& text) {
    QFile f(settings_path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The copies of unreadable settings files kept beside settings.json, as full paths.
QStringList kept_copies() {
    const QFileInfo settings(settings_path());
    QStringList paths;
    for (const QString& name : settings.dir().entryList({settings.fileName() + ".unreadable-*"}, QDir::Files))
        paths << settings.dir().filePath(name);
    return paths;
}

// Restores an environment variable when it goes.
struct EnvironmentChange {
    const char* name;
    QByteArray saved;
    bool was_set;
    EnvironmentChange(const char* variable, const QByteArray* value)
        : name(variable), saved(qgetenv(variable)), was_set(qEnvironmentVariableIsSet(variable)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentChange() {
        if (was_set)
            qputenv(name, saved);
        else
            qunsetenv(name);
    }
};

}  // namespace

class TestUploadConfigDialog : public QObject {
    Q_OBJECT
    MemoryCredentialStore* store_ = nullptr;

private slots:
    void initTestCase() {
        qputenv("FOLVANE_SERVICE_HOST", "uploads.test.invalid");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
    }
    void init() {
        QFile::remove(settings_path());
        for (const QString& copy : kept_copies())
            QFile::remove(copy);
        auto store = std::make_unique<MemoryCredentialStore>();
        store_ = store.get();
        set_credential_store(std::move(store));
    }

    void first_use_shows_the_built_in_server() {
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QCOMPARE(d.windowTitle(), QStringLiteral("Upload Settings"));
        QCOMPARE(ui.server_list()->count(), 1);
        QCOMPARE(ui.server_list()->item(0)->text(), QStringLiteral("Folvane Cloud\nCustom HTTP API"));
        QVERIFY(has_dot(ui.server_list(), 0));
        // The dialog opens on the active server, the only one there is.
        QCOMPARE(ui.server_list()->currentRow(), 0);
        QCOMPARE(ui.editing_id().value_or("none"), std::string("folvane"));
        QCOMPARE(ui.type_combo()->currentText(), QStringLiteral("Custom HTTP API"));
        QCOMPARE(ui.type_combo()->count(), 4);
        QCOMPARE(ui.form_stack()->count(), 4);
        // The green dot: transparent corners, the colour in the middle.
        const QImage dot = DialogWidgets::active_icon().pixmap(12, 12).toImage();
        QCOMPARE(dot.size(), QSize(12, 12));
        QCOMPARE(dot.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(dot.pixelColor(6, 6), QColor(76, 217, 100));
    }

    void save_before_loading_does_nothing() {
        // An active id that no entry has (a file edited by hand): no server is loaded on opening.
        write_settings(R"({"active_server_id": "0badc0de"})");
        const QByteArray before = settings_file();
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        ui.name_edit()->setText("typed");
        button(&d, "Save")->click();
        QTest::qWait(60);
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(settings_file(), before);
    }

    // The dialog opens on the active server, whichever it is; with no server active, on none.
    void opens_on_the_active_server_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        const QByteArray servers = R"("upload_servers": [
            {"id": "aaaa0001", "name": "Web", "type": "sftp", "host": "web.example"},
            {"id": "aaaa0002", "name": "Backup", "type": "ftp", "host": "ftp.example"}])";
        QTest::newRow("first start") << QByteArray() << 0 << "Folvane Cloud"
                                     << "Custom HTTP API";
        QTest::newRow("last of three") << "{" + servers + R"(, "active_server_id": "aaaa0002"})" << 2 << "Backup"
                                       << "FTP";
        QTest::newRow("active id of nobody")
            << "{" + servers + R"(, "active_server_id": "0badc0de"})" << -1 << QString() << "SFTP / SSH";
    }
    void opens_on_the_active_server() {
        QFETCH(QByteArray, file);
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QString, type);
        if (!file.isEmpty())
            write_settings(file);
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QCOMPARE(ui.server_list()->currentRow(), row);
        QCOMPARE(ui.name_edit()->text(), name);
        QCOMPARE(ui.type_combo()->currentText(), type);
        QCOMPARE(ui.editing_id().has_value(), row >= 0);
        if (row == 2)
            QCOMPARE(field(d, "ftp", "host")->text(), QStringLiteral("ftp.example"));
    }

    // A new server whose type is changed shows that type's form empty: it never takes over the
    // addresses of the server shown before (the built-in one, which the dialog opens on), which
    // Save would otherwise write into the new entry.
    void new_server_takes_no_addresses_of_the_one_before() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QCOMPARE(field(d, "http", "upload_url")->text(), QStringLiteral("https://uploads.test.invalid/files/upload"));
        press(d, "+ Add");
        ui.type_combo()->setCurrentIndex(ui.type_combo()->findData(QStringLiteral("http")));
        QCOMPARE(field(d, "http", "upload_url")->text(), QString());
        QCOMPARE(field(d, "http", "url_prefix")->text(), QString());
        QCOMPARE(field(d, "http", "field_name")->text(), QStringLiteral("file"));
        press(d, "Save");
        const json entry = json::parse(settings_file().toStdString())["upload_servers"][1];
        JCOMPARE(entry["upload_url"], "");
    }

    // A fresh install without the built-in service: the notice says in plain words how to add a
    // server, shows whatever the caller's notice, and goes (the caller's with it) once a server
    // of the user's is saved and so active.  The built-in entry's addresses do not follow into
    // the form of the new server.
    void not_set_up_notice_goes_once_another_server_is_active() {
        const EnvironmentChange no_host("FOLVANE_SERVICE_HOST", nullptr);
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        d.show();
        d.set_notice(
            QStringLiteral("Folvane Cloud is not set up in this installation: choose or add another "
                           "upload server, then upload again."));
        auto* notice = d.findChild<QLabel*>(QStringLiteral("notice"));
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().contains(QLatin1String("press \"+ Add\"")), qPrintable(notice->text()));
        QVERIFY2(!notice->text().contains(QLatin1String("folvane.ini")), qPrintable(notice->text()));

        press(d, "+ Add");
        QVERIFY(notice->isVisible());  // the caller's notice: the built-in server is still active
        QVERIFY2(notice->text().contains(QLatin1String("choose or add")), qPrintable(notice->text()));
        ui.type_combo()->setCurrentIndex(ui.type_combo()->findData(QStringLiteral("http")));
        QCOMPARE(field(d, "http", "upload_url")->text(), QString());
        QCOMPARE(field(d, "http", "url_prefix")->text(), QString());
        field(d, "http", "upload_url")->setText(QStringLiteral("http://127.0.0.1:9/upload"));
        press(d, "Save");
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
        QVERIFY2(notice->isHidden(), qPrintable(notice->text()));

        // The built-in entry, shown again, still says what it lacks.
        ui.server_list()->setCurrentRow(0);
        QVERIFY(notice->isVisible());
        ui.server_list()->setCurrentRow(1);
        QVERIFY2(notice->isHidden(), qPrintable(notice->text()));
    }

    // While the settings stand in for a file that could not be read, the notice says so; the
    // first change written (Save, "+ Add" or "Remove") keeps a copy of the file and says where.
    void unreadable_file_notice_and_result_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("Save") << "Save";
        QTest::newRow("+ Add") << "+ Add";
        QTest::newRow("Remove") << "Remove";
    }
    void unreadable_file_notice_and_result() {
        QFETCH(QString, action);
        const QByteArray broken =
            "{\"upload_servers\": [{\"id\": \"aaaa0001\", \"name\": \"Backup\", \"host\": \"b\xff"
            "ckup\"}]}";
        write_settings(broken);
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        d.show();
        auto* notice = d.findChild<QLabel*>(QStringLiteral("notice"));
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().contains(QLatin1String("could not be read (line 1, column 68)")),
                 qPrintable(notice->text()));
        QCOMPARE(ui.server_list()->count(), 1);  // the defaults: the built-in entry alone

        ui.server_list()->setCurrentRow(0);
        press(d, action);
        const QStringList copies = kept_copies();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(read_file(copies[0]), broken);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
        const QString kept = QStringLiteral("The old settings file could not be read; it was kept as ") + copies[0] +
                             QStringLiteral(".");
        QVERIFY2(boxes.boxes[0].text.endsWith(kept), qPrintable(boxes.boxes[0].text));
        QVERIFY2(!notice->text().contains(QLatin1String("could not be read")), qPrintable(notice->text()));
        QVERIFY(json::parse(settings_file().toStdString()).is_object());
    }

    void add_appends_and_saves() {
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        field(d, "sftp", "host")->setText("left over");
        press(d, "+ Add");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ui.server_list()->count(), 2);
        QCOMPARE(ui.server_list()->item(1)->text(), QStringLiteral("New Server\nSFTP / SSH"));
        QCOMPARE(ui.server_list()->currentRow(), 1);
        QVERIFY(ui.editing_id());
        QCOMPARE(ui.name_edit()->text(), QStringLiteral("New Server"));
        QCOMPARE(field(d, "sftp", "host")->text(), QString());
        QCOMPARE(ui.form("sftp")->findChild<QSpinBox*>("port")->value(), 22);
        QVERIFY(has_dot(ui.server_list(), 0));  // a loaded record already has an active server
        const json file = json::parse(settings_file().toStdString());
        JCOMPARE(file["upload_servers"][1]["id"], *ui.editing_id());
        JCOMPARE(file["upload_servers"][1]["name"], "New Server");
    }

    // "Import..." takes a custom uploader file through its chooser: a usable one is added, saved
    // with its secrets in the credential store and selected, and saving it from the form keeps
    // what the form does not show; a refused one adds nothing and says why.
    void import_from_file_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");  // "" when it imports
        QTest::newRow("image host") << QByteArray(
                                           "{\"Name\": \"Pics\", \"RequestMethod\": \"PUT\", "
                                           "\"RequestURL\": \"https://pics.test/up\", \"FileFormName\": \"img\", "
                                           "\"Headers\": {\"Authorization\": \"Bearer s3cr3t\"}, "
                                           "\"Arguments\": {\"key\": \"arg-s3cr3t\"}, \"URL\": \"$json:data.link$\"}")
                                    << "";
        QTest::newRow("JSON body") << QByteArray(
                                          "{\"RequestURL\": \"https://pics.test/up\", \"Body\": \"JSON\", "
                                          "\"FileFormName\": \"img\"}")
                                   << "Body \"JSON\" cannot be imported: only MultipartFormData is supported";
    }
    void import_from_file() {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        const QString path = scratch_dir(QStringLiteral("import")) + QStringLiteral("/uploader.sxcu");
        write_file(path, file);
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        const QByteArray before = settings_file();
        const int rows = ui.server_list()->count();

        d.findChild<QPushButton*>(QStringLiteral("import_button"))->click();
        auto* chooser = d.findChild<QFileDialog*>(QStringLiteral("import_chooser"));
        QVERIFY(chooser);
        QVERIFY(chooser->isVisible());
        chooser->selectFile(path);
        QSignalSpy written(&d, &UploadConfigDialog::write_finished);
        static_cast<QDialog*>(chooser)->accept();  // as its Open button does

        if (!error.isEmpty()) {
            QMessageBox* box = nullptr;
            QTRY_VERIFY((box = d.findChild<QMessageBox*>(QStringLiteral("import_refused"))));
            QVERIFY2(box->text().contains(error), qPrintable(box->text()));
            QVERIFY(box->text().startsWith(QLatin1String("uploader.sxcu cannot be imported.")));
            QCOMPARE(box->textFormat(), Qt::PlainText);
            box->accept();
            QCOMPARE(ui.server_list()->count(), rows);
            QCOMPARE(changed.count(), 0);
            QCOMPARE(settings_file(), before);
            return;
        }
        QVERIFY(written.count() || written.wait(20000));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ui.server_list()->count(), rows + 1);
        QCOMPARE(ui.server_list()->currentRow(), rows);
        QCOMPARE(ui.server_list()->item(rows)->text(), QStringLiteral("Pics\nCustom HTTP API"));
        QCOMPARE(ui.name_edit()->text(), QStringLiteral("Pics"));
        QCOMPARE(field(d, "http", "upload_url")->text(), QStringLiteral("https://pics.test/up"));
        QCOMPARE(field(d, "http", "headers")->text(), QStringLiteral("Bearer s3cr3t"));
        const std::string id = *ui.editing_id();
        const auto check_saved = [&] {
            const QByteArray text = settings_file();
            QVERIFY(!text.contains("s3cr3t"));
            const json entry = json::parse(text.toStdString())["upload_servers"][rows];
            JCOMPARE(entry["id"], id);
            JCOMPARE(entry["method"], "PUT");
            JCOMPARE(entry["field_name"], "img");
            JCOMPARE(entry["headers"], json({{"Authorization", ""}}));
            JCOMPARE(entry["form_fields"], json({{"key", ""}}));
            JCOMPARE(entry["response_url"], "{json:data.link}");
            QCOMPARE(store_->items.at(id + "/headers/Authorization"), std::string("Bearer s3cr3t"));
            QCOMPARE(store_->items.at(id + "/form_fields/key"), std::string("arg-s3cr3t"));
        };
        check_saved();
        ModalCatcher boxes;
        press(d, "Save");
        QCOMPARE(boxes.boxes.size(), size_t(1));
        check_saved();
    }

    // Changing the type and saving replaces the entry whole; the dot moves to it.
    void save_replaces_the_whole_entry() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        press(d, "+ Add");
        ui.type_combo()->setCurrentIndex(1);
        QCOMPARE(ui.form_stack()->currentIndex(), 1);
        field(d, "ftp", "host")->setText("  ftp.example.com  ");
        field(d, "ftp", "password")->setText(" spaced pass ");
        ui.form("ftp")->findChild<QCheckBox*>("use_tls")->setChecked(true);
        ui.name_edit()->setText("  My FTP ");
        press(d, "Save");

        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Server \"My FTP\" saved and set as active."));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(ui.server_list()->item(1)->text(), QStringLiteral("My FTP\nFTP"));
        QVERIFY(has_dot(ui.server_list(), 1));
        QVERIFY(!has_dot(ui.server_list(), 0));

        const json entry = json::parse(settings_file().toStdString())["upload_servers"][1];
        QStringList keys;
        for (auto it = entry.begin(); it != entry.end(); ++it)
            keys << QString::fromStdString(it.key());
        keys.sort();
        QCOMPARE(keys, QStringList({"host", "id", "name", "password", "port", "remote_dir", "type", "url_prefix",
                                    "use_tls", "username"}));
        JCOMPARE(entry["host"], "ftp.example.com");
        JCOMPARE(entry["port"], 21);
        JCOMPARE(entry["use_tls"], true);
        JCOMPARE(entry["password"], "");  // in the store, as typed
        QCOMPARE(store_->items.at(*ui.editing_id() + "/password"), std::string(" spaced pass "));
        const Settings back = load_settings();
        JCOMPARE(back["active_server_id"], *ui.editing_id());
    }

    void empty_name_is_unnamed() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        press(d, "+ Add");
        ui.name_edit()->setText("   ");
        press(d, "Save");
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("Server \"Unnamed\" saved and set as active."));
        JCOMPARE(load_settings()["upload_servers"][1]["name"], "Unnamed");
    }

    void removing_the_active_entry_moves_the_dot() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        press(d, "+ Add");
        press(d, "Save");
        QVERIFY(has_dot(ui.server_list(), 1));
        ui.server_list()->setCurrentRow(1);
        press(d, "Remove");
        QCOMPARE(ui.server_list()->count(), 1);
        QVERIFY(has_dot(ui.server_list(), 0));
        QVERIFY(!ui.editing_id());
        // Save does nothing until another entry is loaded.
        const QByteArray before = settings_file();
        button(&d, "Save")->click();
        QCOMPARE(settings_file(), before);
        // Removing the last entry leaves no dot.
        ui.server_list()->setCurrentRow(0);
        press(d, "Remove");
        QCOMPARE(ui.server_list()->count(), 0);
        QCOMPARE(changed.count(), 4);
        JCOMPARE(json::parse(settings_file().toStdString())["active_server_id"], nullptr);
        // Nothing selected: Remove does nothing.
        button(&d, "Remove")->click();
        QCOMPARE(changed.count(), 4);
    }

    // Saving the built-in entry writes the HTTP form without its key; the next load restores it.
    void saving_the_built_in_entry() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        ui.server_list()->setCurrentRow(0);
        QCOMPARE(ui.type_combo()->currentText(), QStringLiteral("Custom HTTP API"));
        QCOMPARE(field(d, "http", "upload_url")->text(), QStringLiteral("https://uploads.test.invalid/files/upload"));
        QCOMPARE(field(d, "http", "headers")->text(), QString());  // "X-Upload-Key" is not shown
        press(d, "Save");
        const QByteArray file = settings_file();
        QVERIFY(!file.contains("X-Upload-Key"));
        QVERIFY(!file.contains("Zm9sdmFuZS10ZXN0"));
        const Settings back = load_settings();
        JCOMPARE(back["upload_servers"][0], builtin_server());
        JCOMPARE(back["active_server_id"], "folvane");
    }

    // Return in a field of the form saves the server being edited (the primary button); it
    // never adds or removes a server, and nothing typed is lost.
    void return_saves_and_never_adds_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::newRow("name") << "sftp"
                              << "name";
        QTest::newRow("sftp host") << "sftp"
                                   << "host";
        QTest::newRow("sftp password") << "sftp"
                                       << "password";
        QTest::newRow("ftp username") << "ftp"
                                      << "username";
        QTest::newRow("s3 bucket") << "s3"
                                   << "bucket";
        QTest::newRow("http upload URL") << "http"
                                         << "upload_url";
    }
    void return_saves_and_never_adds() {
        QFETCH(QString, type);
        QFETCH(QString, key);
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        press(d, "+ Add");
        const std::string id = *ui.editing_id();
        ui.type_combo()->setCurrentIndex(ui.type_combo()->findData(type));
        QLineEdit* edit = key == QLatin1String("name") ? ui.name_edit() : field(d, qPrintable(type), qPrintable(key));
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClicks(edit, "typed-value");
        QSignalSpy written(&d, &UploadConfigDialog::write_finished);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(written.count() || written.wait(20000));

        QCOMPARE(ui.server_list()->count(), 2);
        QCOMPARE(*ui.editing_id(), id);
        QCOMPARE(edit->text().right(11), QStringLiteral("typed-value"));
        const Settings back = load_settings();
        QCOMPARE(back["upload_servers"].size(), size_t(2));
        const json& entry = back["upload_servers"][1];
        JCOMPARE(entry["id"], id);
        JCOMPARE(entry["type"], type.toStdString());
        QVERIFY2(QString::fromStdString(entry.value(key.toStdString(), "")).endsWith("typed-value"),
                 entry.dump().c_str());
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
    }

    // Only "Save" may become the default button: Qt makes any focused push button of a dialog the
    // default unless it is told otherwise.
    void only_save_is_adefault_button() {
        UploadConfigDialog d;
        for (QPushButton* b : d.findChildren<QPushButton*>()) {
            QVERIFY2(!b->autoDefault(), qPrintable(b->text()));
            QCOMPARE(b->isDefault(), b->text() == QLatin1String("Save"));
        }
    }

    // The URL of a successful test is shown exactly, percent-escapes and markup included.
    void test_success_shows_the_url_as_it_is() {
        no_proxies();
        TestServer server;
        QVERIFY2(server.start(QStringLiteral("http_server.py"), {scratch_dir(QStringLiteral("dialog-http"))}),
                 qPrintable(server.error()));
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        ui.type_combo()->setCurrentIndex(3);
        field(d, "http", "upload_url")->setText(QStringLiteral("http://127.0.0.1:%1/upload").arg(server.port()));
        field(d, "http", "response_url_key")->setText(QString());
        const QString prefix = QStringLiteral("https://cdn.test/shots%2Fa%2Fb%1<b>x</b>");
        field(d, "http", "url_prefix")->setText(prefix);
        press(d, "Test Connection");
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Success"));
        const QStringList lines = boxes.boxes[0].text.split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].startsWith(QStringLiteral("Test URL: ") + prefix + QLatin1Char('/')), qPrintable(lines[1]));
        QVERIFY2(QRegularExpression(QStringLiteral("^Time: \\d+ms$")).match(lines[2]).hasMatch(), qPrintable(lines[2]));
    }

    // Every box that may show a server's text or a typed name shows plain text.
    void boxes_are_plain_text() {
        QStringList formats;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                formats << QString::number(int(box->textFormat()));
                box->accept();
            }
        });
        probe.start(20);
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        press(d, "+ Add");
        ui.name_edit()->setText("<i>mine</i>");
        press(d, "Save");  // "Saved"
        ui.type_combo()->setCurrentIndex(3);
        press(d, "Test Connection");  // "Failed": no upload URL
        QCOMPARE(formats, QStringList({QString::number(int(Qt::PlainText)), QString::number(int(Qt::PlainText))}));
    }

    // Without a service host the built-in entry shows no "https:///files/upload" but says that
    // the service is not set up here; saving it keeps its addresses as defined.
    void built_in_entry_not_set_up() {
        const QByteArray host = qgetenv("FOLVANE_SERVICE_HOST");
        qunsetenv("FOLVANE_SERVICE_HOST");
        ModalCatcher boxes;
        {
            UploadConfigDialog d;
            const DialogWidgets ui(d);
            d.show();
            auto* notice = d.findChild<QLabel*>(QStringLiteral("notice"));
            QVERIFY(notice);
            QCOMPARE(ui.server_list()->currentRow(), 0);  // opens on the active, built-in entry
            QCOMPARE(field(d, "http", "upload_url")->text(), QString());
            QCOMPARE(field(d, "http", "url_prefix")->text(), QString());
            QVERIFY(!field(d, "http", "upload_url")->placeholderText().contains(QLatin1String("https://")));
            QVERIFY(notice->isVisible());
            QVERIFY2(notice->text().contains(QLatin1String("not set up in this installation")),
                     qPrintable(notice->text()));
            QVERIFY(notice->text().contains(QLatin1String("no service host")));
            press(d, "Save");
            const json saved = json::parse(settings_file().toStdString())["upload_servers"][0];
            JCOMPARE(saved["upload_url"], "https:///files/upload");

            // Another server: its own addresses and the usual hints, no notice.
            press(d, "+ Add");
            ui.type_combo()->setCurrentIndex(3);
            QVERIFY(notice->isHidden());
            QVERIFY(!field(d, "http", "upload_url")->placeholderText().contains(QLatin1String("Not set up")));
        }
        qputenv("FOLVANE_SERVICE_HOST", host);
    }

    void test_with_empty_upload_url_fails() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        ui.type_combo()->setCurrentIndex(3);
        field(d, "http", "upload_url")->clear();  // the dialog opened on the built-in entry
        press(d, "Test Connection");
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Failed"));
        QVERIFY2(boxes.boxes[0].text.startsWith("Connection failed:\n"), qPrintable(boxes.boxes[0].text));
        QVERIFY(boxes.boxes[0].text.size() > QStringLiteral("Connection failed:\n").size());
        QVERIFY(!QApplication::overrideCursor());  // the busy cursor is gone again
    }

    // Entries from files edited by hand: an unknown type, a port that is not a number, headers
    // that are not a map.
    void hand_edited_entries() {
        write_settings(R"({"upload_servers": [
            {"id": "aaaa0001", "name": "Odd", "type": "webdav"},
            {"id": "aaaa0002", "name": "Ports", "type": "sftp", "host": "h", "port": "2222"},
            {"id": "aaaa0003", "name": "Hdr", "type": "http", "upload_url": "u", "headers": ["x"], "field_name": 5},
            {"id": "aaaa0004"}]})");
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QCOMPARE(ui.server_list()->item(1)->text(), QStringLiteral("Odd\nUnknown"));
        QCOMPARE(ui.server_list()->item(4)->text(), QStringLiteral("Unnamed\nSFTP / SSH"));

        ui.server_list()->setCurrentRow(3);  // http with odd headers
        QCOMPARE(ui.type_combo()->currentIndex(), 3);
        QCOMPARE(field(d, "http", "headers")->text(), QString());
        QCOMPARE(field(d, "http", "field_name")->text(), QStringLiteral("file"));

        ui.server_list()->setCurrentRow(1);  // unknown type: name changes, the rest stays
        QCOMPARE(ui.name_edit()->text(), QStringLiteral("Odd"));
        QCOMPARE(ui.type_combo()->currentIndex(), 3);
        QCOMPARE(*ui.editing_id(), std::string("aaaa0001"));

        ui.server_list()->setCurrentRow(2);
        QCOMPARE(ui.type_combo()->currentIndex(), 0);
        QCOMPARE(ui.form("sftp")->findChild<QSpinBox*>("port")->value(), 22);
        QCOMPARE(field(d, "sftp", "host")->text(), QStringLiteral("h"));
    }

    // A save that fails (here: a password and no reachable credential store) says so and changes
    // nothing on disk.
    void save_failure_is_shown() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        press(d, "+ Add");
        const QByteArray before = settings_file();
        store_->available = false;
        field(d, "sftp", "password")->setText("never-in-clear");
        press(d, "Save");
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Not Saved"));
        QVERIFY2(boxes.boxes[0].text.contains("credential store is unavailable"), qPrintable(boxes.boxes[0].text));
        QCOMPARE(changed.count(), 1);  // the add only
        QCOMPARE(settings_file(), before);
    }
    // ---- the credential store answers late, or not at all -------------------------------

    // The dialog opens at once with the file's fields; the secret fields say they are loading
    // until the store answers, then show what it holds.
    void secrets_fill_in_when_the_store_answers() {
        write_settings(kServerWithToken);
        store_->items["srv00001/headers/Authorization"] = "Bearer tok";
        store_->read_delay_ms = 300;  // a slow keyring
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QLineEdit* token = field(d, "http", "headers");
        QCOMPARE(ui.name_edit()->text(), QStringLiteral("Mine"));
        QCOMPARE(field(d, "http", "upload_url")->text(), QStringLiteral("http://127.0.0.1:9/up"));
        QCOMPARE(token->text(), QString());
        QVERIFY(!token->isEnabled());
        QCOMPARE(token->placeholderText(), QStringLiteral("Loading..."));
        QTRY_COMPARE_WITH_TIMEOUT(token->text(), QStringLiteral("Bearer tok"), 10000);
        QVERIFY(token->isEnabled());
        QCOMPARE(token->placeholderText(), QStringLiteral("e.g. Bearer your-token-here"));
    }

    // A save made before the store gave the secrets (still loading, or refused) keeps the stored
    // secrets of the fields left empty; a value typed replaces it.
    void save_without_the_secrets_keeps_them_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("store refuses") << true;
        QTest::newRow("store still loading") << false;
    }
    void save_without_the_secrets_keeps_them() {
        QFETCH(bool, refused);
        write_settings(kServerWithToken);
        store_->items["srv00001/headers/Authorization"] = "Bearer tok";
        if (refused)
            store_->available = false;
        else
            store_->read_delay_ms = 600000;  // never within the test
        ModalCatcher boxes;
        UploadConfigDialog d;
        const DialogWidgets ui(d);
        QLineEdit* token = field(d, "http", "headers");
        auto* notice = d.findChild<QLabel*>(QStringLiteral("notice"));
        if (refused) {
            QTRY_VERIFY_WITH_TIMEOUT(token->isEnabled(), 10000);
            QCOMPARE(token->text(), QString());
            QVERIFY2(notice->text().contains(QLatin1String("could not be read from the credential store")),
                     qPrintable(notice->text()));
            store_->available = true;
        } else {
            QVERIFY(!token->isEnabled());
            store_->read_delay_ms = 0;  // the dialog's reading goes on waiting; the save's is quick
        }
        ui.name_edit()->setText(QStringLiteral("Renamed"));
        press(d, "Save");
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
        QCOMPARE(store_->items.at("srv00001/headers/Authorization"), std::string("Bearer tok"));
        const json saved = json::parse(settings_file().toStdString())["upload_servers"][1];
        JCOMPARE(saved["name"], "Renamed");
        JCOMPARE(saved["headers"], json({{"Authorization", ""}}));
        if (refused) {
            token->setText(QStringLiteral("Bearer new"));
            press(d, "Save");
            QCOMPARE(store_->items.at("srv00001/headers/Authorization"), std::string("Bearer new"));
        }
    }

    // Save writes in the background: the buttons are disabled until it has ended, then the
    // dialog is usable again.
    void save_disables_the_buttons_until_written() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        press(d, "+ Add");
        field(d, "sftp", "password")->setText(QStringLiteral("pw"));
        QPushButton* save = button(&d, "Save");
        QPushButton* add = button(&d, "+ Add");
        save->click();
        QVERIFY(!save->isEnabled());
        QVERIFY(!add->isEnabled());
        QVERIFY(!button(&d, "Remove")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled() && add->isEnabled(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), size_t(1), 10000);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
        QCOMPARE(store_->items.at(*d.editing_id() + "/password"), std::string("pw"));
    }

    // Test Connection uploads on a worker thread: the button says so meanwhile; a dialog closed
    // before the result came shows nothing.
    void test_runs_in_the_background_data() {
        QTest::addColumn<bool>("close_meanwhile");
        QTest::newRow("result shown") << false;
        QTest::newRow("dialog closed meanwhile") << true;
    }
    void test_runs_in_the_background() {
        QFETCH(bool, close_meanwhile);
        no_proxies();
        TestServer server;
        QVERIFY2(server.start(QStringLiteral("http_server.py"), {scratch_dir(QStringLiteral("dialog-http-bg"))}),
                 qPrintable(server.error()));
        ModalCatcher boxes;
        auto* d = new UploadConfigDialog;
        const DialogWidgets ui(*d);
        ui.type_combo()->setCurrentIndex(3);
        field(*d, "http", "upload_url")->setText(QStringLiteral("http://127.0.0.1:%1/upload").arg(server.port()));
        field(*d, "http", "response_url_key")->setText(QString());
        field(*d, "http", "url_prefix")->setText(QStringLiteral("https://cdn.test/s"));
        QPushButton* test = button(d, "Test Connection");
        test->click();
        QCOMPARE(test->text(), QStringLiteral("Testing..."));
        QVERIFY(!test->isEnabled());
        if (close_meanwhile) {
            delete d;
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QVERIFY(boxes.boxes.empty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), size_t(1), 20000);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Success"));
        QTRY_COMPARE_WITH_TIMEOUT(test->text(), QStringLiteral("Test Connection"), 10000);
        QVERIFY(test->isEnabled());
        delete d;
    }
};

QTEST_MAIN(TestUploadConfigDialog)
#include "test_upload_config_dialog.moc"
