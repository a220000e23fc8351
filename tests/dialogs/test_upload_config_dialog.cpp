// The upload server dialog driven through its controls, offscreen, with a real settings file in
// the test's home folder and an in-memory credential store.
#include "../settings/json_compare.h"
#include "dialogs/server_forms.h"
#include "dialogs/upload_config_dialog.h"
#include "modal_catcher.h"
#include "settings/credential_store.h"
#include "settings/installation.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

using namespace folvane;
using json = nlohmann::ordered_json;

namespace {

QPushButton* button(QWidget* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QLineEdit* field(UploadConfigDialog& d, const char* type, const char* key) {
    return d._form_widgets.at(type)->findChild<QLineEdit*>(QString::fromLatin1(key));
}

bool has_dot(const QListWidget* list, int row) { return !list->item(row)->icon().isNull(); }

QByteArray settings_file() {
    QFile f(SETTINGS_PATH());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_settings(const QByteArray& text) {
    QFile f(SETTINGS_PATH());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

}  // namespace

class TestUploadConfigDialog : public QObject {
    Q_OBJECT
    MemoryCredentialStore* _store = nullptr;

private slots:
    void initTestCase() {
        qputenv("FOLVANE_SERVICE_HOST", "uploads.test.invalid");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
    }
    void init() {
        QFile::remove(SETTINGS_PATH());
        auto store = std::make_unique<MemoryCredentialStore>();
        _store = store.get();
        set_credential_store(std::move(store));
    }

    void firstUseShowsTheBuiltInServer() {
        UploadConfigDialog d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Upload Settings"));
        QCOMPARE(d._server_list->count(), 1);
        QCOMPARE(d._server_list->item(0)->text(), QStringLiteral("Folvane Cloud\nCustom HTTP API"));
        QVERIFY(has_dot(d._server_list, 0));
        QCOMPARE(d._server_list->currentRow(), -1);
        QVERIFY(!d._editing_id);
        QCOMPARE(d._type_combo->currentText(), QStringLiteral("SFTP / SSH"));
        QCOMPARE(d._type_combo->count(), 4);
        QCOMPARE(d._form_stack->count(), 4);
        // The green dot: transparent corners, the colour in the middle.
        const QImage dot = UploadConfigDialog::_active_icon().pixmap(12, 12).toImage();
        QCOMPARE(dot.size(), QSize(12, 12));
        QCOMPARE(dot.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(dot.pixelColor(6, 6), QColor(76, 217, 100));
    }

    void saveBeforeLoadingDoesNothing() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        d._name_edit->setText("typed");
        button(&d, "Save")->click();
        QTest::qWait(60);
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFile::exists(SETTINGS_PATH()));
    }

    void addAppendsAndSaves() {
        UploadConfigDialog d;
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        field(d, "sftp", "host")->setText("left over");
        button(&d, "+ Add")->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(d._server_list->count(), 2);
        QCOMPARE(d._server_list->item(1)->text(), QStringLiteral("New Server\nSFTP / SSH"));
        QCOMPARE(d._server_list->currentRow(), 1);
        QVERIFY(d._editing_id);
        QCOMPARE(d._name_edit->text(), QStringLiteral("New Server"));
        QCOMPARE(field(d, "sftp", "host")->text(), QString());
        QCOMPARE(d._form_widgets.at("sftp")->findChild<QSpinBox*>("port")->value(), 22);
        QVERIFY(has_dot(d._server_list, 0));  // a loaded record already has an active server
        const json file = json::parse(settings_file().toStdString());
        JCOMPARE(file["upload_servers"][1]["id"], *d._editing_id);
        JCOMPARE(file["upload_servers"][1]["name"], "New Server");
    }

    // Changing the type and saving replaces the entry whole; the dot moves to it.
    void saveReplacesTheWholeEntry() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        button(&d, "+ Add")->click();
        d._type_combo->setCurrentIndex(1);
        QCOMPARE(d._form_stack->currentIndex(), 1);
        field(d, "ftp", "host")->setText("  ftp.example.com  ");
        field(d, "ftp", "password")->setText(" spaced pass ");
        d._form_widgets.at("ftp")->findChild<QCheckBox*>("use_tls")->setChecked(true);
        d._name_edit->setText("  My FTP ");
        button(&d, "Save")->click();

        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Server \"My FTP\" saved and set as active."));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(d._server_list->item(1)->text(), QStringLiteral("My FTP\nFTP"));
        QVERIFY(has_dot(d._server_list, 1));
        QVERIFY(!has_dot(d._server_list, 0));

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
        QCOMPARE(_store->items.at(*d._editing_id + "/password"), std::string(" spaced pass "));
        const Settings back = load_settings();
        JCOMPARE(back["active_server_id"], *d._editing_id);
    }

    void emptyNameIsUnnamed() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        button(&d, "+ Add")->click();
        d._name_edit->setText("   ");
        button(&d, "Save")->click();
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("Server \"Unnamed\" saved and set as active."));
        JCOMPARE(load_settings()["upload_servers"][1]["name"], "Unnamed");
    }

    void removingTheActiveEntryMovesTheDot() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        button(&d, "+ Add")->click();
        button(&d, "Save")->click();
        QVERIFY(has_dot(d._server_list, 1));
        d._server_list->setCurrentRow(1);
        button(&d, "Remove")->click();
        QCOMPARE(d._server_list->count(), 1);
        QVERIFY(has_dot(d._server_list, 0));
        QVERIFY(!d._editing_id);
        // Save does nothing until another entry is loaded.
        const QByteArray before = settings_file();
        button(&d, "Save")->click();
        QCOMPARE(settings_file(), before);
        // Removing the last entry leaves no dot.
        d._server_list->setCurrentRow(0);
        button(&d, "Remove")->click();
        QCOMPARE(d._server_list->count(), 0);
        QCOMPARE(changed.count(), 4);
        JCOMPARE(json::parse(settings_file().toStdString())["active_server_id"], nullptr);
        // Nothing selected: Remove does nothing.
        button(&d, "Remove")->click();
        QCOMPARE(changed.count(), 4);
    }

    // Saving the built-in entry writes the HTTP form without its key; the next load restores it.
    void savingTheBuiltInEntry() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        d._server_list->setCurrentRow(0);
        QCOMPARE(d._type_combo->currentText(), QStringLiteral("Custom HTTP API"));
        QCOMPARE(field(d, "http", "upload_url")->text(), QStringLiteral("https://uploads.test.invalid/files/upload"));
        QCOMPARE(field(d, "http", "headers")->text(), QString());  // "X-Upload-Key" is not shown
        button(&d, "Save")->click();
        const QByteArray file = settings_file();
        QVERIFY(!file.contains("X-Upload-Key"));
        QVERIFY(!file.contains("Zm9sdmFuZS10ZXN0"));
        const Settings back = load_settings();
        JCOMPARE(back["upload_servers"][0], builtin_server());
        JCOMPARE(back["active_server_id"], "folvane");
    }

    void testWithEmptyUploadUrlFails() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        d._type_combo->setCurrentIndex(3);
        button(&d, "Test Connection")->click();
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Failed"));
        QVERIFY2(boxes.boxes[0].text.startsWith("Connection failed:\n"), qPrintable(boxes.boxes[0].text));
        QVERIFY(boxes.boxes[0].text.size() > QStringLiteral("Connection failed:\n").size());
        QVERIFY(!QApplication::overrideCursor());  // the busy cursor is gone again
    }

    // Entries from files edited by hand: an unknown type, a port that is not a number, headers
    // that are not a map.
    void handEditedEntries() {
        write_settings(R"({"upload_servers": [
            {"id": "aaaa0001", "name": "Odd", "type": "webdav"},
            {"id": "aaaa0002", "name": "Ports", "type": "sftp", "host": "h", "port": "2222"},
            {"id": "aaaa0003", "name": "Hdr", "type": "http", "upload_url": "u", "headers": ["x"], "field_name": 5},
            {"id": "aaaa0004"}]})");
        UploadConfigDialog d;
        QCOMPARE(d._server_list->item(1)->text(), QStringLiteral("Odd\nUnknown"));
        QCOMPARE(d._server_list->item(4)->text(), QStringLiteral("Unnamed\nSFTP / SSH"));

        d._server_list->setCurrentRow(3);  // http with odd headers
        QCOMPARE(d._type_combo->currentIndex(), 3);
        QCOMPARE(field(d, "http", "headers")->text(), QString());
        QCOMPARE(field(d, "http", "field_name")->text(), QStringLiteral("file"));

        d._server_list->setCurrentRow(1);  // unknown type: name changes, the rest stays
        QCOMPARE(d._name_edit->text(), QStringLiteral("Odd"));
        QCOMPARE(d._type_combo->currentIndex(), 3);
        QCOMPARE(*d._editing_id, std::string("aaaa0001"));

        d._server_list->setCurrentRow(2);
        QCOMPARE(d._type_combo->currentIndex(), 0);
        QCOMPARE(d._form_widgets.at("sftp")->findChild<QSpinBox*>("port")->value(), 22);
        QCOMPARE(field(d, "sftp", "host")->text(), QStringLiteral("h"));
    }

    // A save that fails (here: a password and no reachable credential store) says so and changes
    // nothing on disk.
    void saveFailureIsShown() {
        ModalCatcher boxes;
        UploadConfigDialog d;
        QSignalSpy changed(&d, &UploadConfigDialog::servers_changed);
        button(&d, "+ Add")->click();
        const QByteArray before = settings_file();
        _store->available = false;
        field(d, "sftp", "password")->setText("never-in-clear");
        button(&d, "Save")->click();
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Not Saved"));
        QVERIFY2(boxes.boxes[0].text.contains("credential store is unavailable"), qPrintable(boxes.boxes[0].text));
        QCOMPARE(changed.count(), 1);  // the add only
        QCOMPARE(settings_file(), before);
    }
};

QTEST_MAIN(TestUploadConfigDialog)
#include "test_upload_config_dialog.moc"
