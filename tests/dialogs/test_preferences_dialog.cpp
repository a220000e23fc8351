// The preferences dialog, offscreen, with a real settings file in the test's home folder.
#include "../settings/json_compare.h"
#include "dialogs/preferences_dialog.h"
#include "modal_catcher.h"
#ifndef Q_OS_MACOS
#include "platform/autostart.h"
#endif
#include "settings/credential_store.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

using namespace folvane;
using json = nlohmann::ordered_json;

namespace {

// The dialog's fields, found by their object names as any code outside the dialog would.
struct PreferenceFields {
    const PreferencesDialog& d;
    QLineEdit* save_dir() const { return d.findChild<QLineEdit*>(QStringLiteral("save_dir")); }
    QComboBox* image_format() const { return d.findChild<QComboBox*>(QStringLiteral("image_format")); }
    QSpinBox* jpeg_quality() const { return d.findChild<QSpinBox*>(QStringLiteral("jpeg_quality")); }
    QCheckBox* auto_copy_url() const { return d.findChild<QCheckBox*>(QStringLiteral("auto_copy_url")); }
    QCheckBox* show_notifications() const { return d.findChild<QCheckBox*>(QStringLiteral("show_notifications")); }
    QCheckBox* auto_copy_screenshot() const { return d.findChild<QCheckBox*>(QStringLiteral("auto_copy_screenshot")); }
    QCheckBox* editable_png() const { return d.findChild<QCheckBox*>(QStringLiteral("editable_png")); }
};

QPushButton* button(QWidget* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Presses Save and waits until the dialog says the save has ended (its result box answered).
void press_save(PreferencesDialog& d) {
    QSignalSpy ended(&d, &PreferencesDialog::save_finished);
    button(&d, "Save")->click();
    QVERIFY(ended.count() || ended.wait(20000));
}

QByteArray settings_file() {
    QFile f(settings_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_settings(const QByteArray& text) {
    QFile f(settings_path());
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The copies of unreadable settings files kept beside settings.json, as full paths.
QStringList kept_copies() {
    const QFileInfo settings(settings_path());
    QStringList paths;
    for (const QString& name : settings.dir().entryList({settings.fileName() + ".unreadable-*"}, QDir::Files))
        paths << settings.dir().filePath(name);
    return paths;
}

}  // namespace

class TestPreferencesDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { set_credential_store(std::make_unique<MemoryCredentialStore>()); }
    void init() {
        QFile::remove(settings_path());
        for (const QString& copy : kept_copies())
            QFile::remove(copy);
    }

    // What the file holds -> what the dialog shows -> what Save writes.
    void shows_and_writes_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("format_index");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QByteArray>("written");  // subset of the saved file
        QTest::newRow("quality below range")
            << QByteArray(R"({"jpeg_quality": 30})") << 0 << 50 << QByteArray(R"({"jpeg_quality": 50})");
        QTest::newRow("quality above range")
            << QByteArray(R"({"jpeg_quality": 120})") << 0 << 100 << QByteArray(R"({"jpeg_quality": 100})");
        QTest::newRow("jpg") << QByteArray(R"({"image_format": "jpg", "jpeg_quality": 77})") << 1 << 77
                             << QByteArray(R"({"image_format": "jpg", "jpeg_quality": 77})");
        QTest::newRow("unknown format") << QByteArray(R"({"image_format": "gif"})") << 0 << 92
                                        << QByteArray(R"({"image_format": "png", "jpeg_quality": 92})");
        QTest::newRow("switches off") << QByteArray(R"({"auto_copy_url": false, "show_notifications": false,
                                                      "auto_copy_screenshot": false, "editable_png": false})")
                                      << 0 << 92 << QByteArray(R"({"auto_copy_url": false, "show_notifications": false,
                                                      "auto_copy_screenshot": false, "editable_png": false})");
        QTest::newRow("absent auto_copy_screenshot")
            << QByteArray(R"({"save_dir": "/srv/shots", "zz_custom": 1})") << 0 << 92
            << QByteArray(R"({"save_dir": "/srv/shots", "auto_copy_url": true, "auto_copy_screenshot": true,
                              "editable_png": true})");
        // The scrolling capture's height limit goes through its spin box unchanged, or the
        // default where the file has none.
        QTest::newRow("scroll limit") << QByteArray(R"({"scroll_max_height": 7000})") << 0 << 92
                                      << QByteArray(R"({"scroll_max_height": 7000})");
        QTest::newRow("no scroll limit") << QByteArray("{}") << 0 << 92
                                         << QByteArray(R"({"scroll_max_height": 20000})");
    }
    void shows_and_writes() {
        QFETCH(QByteArray, file);
        QFETCH(int, format_index);
        QFETCH(int, quality);
        QFETCH(QByteArray, written);
        QVERIFY(write_settings(file));
        ModalCatcher boxes;
        PreferencesDialog d;
        const PreferenceFields fields{d};
        QCOMPARE(fields.image_format()->currentIndex(), format_index);
        QCOMPARE(fields.jpeg_quality()->value(), quality);
        press_save(d);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Preferences saved."));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const json saved = json::parse(settings_file().toStdString());
        const json want = json::parse(written.toStdString());
        for (auto it = want.begin(); it != want.end(); ++it)
            JCOMPARE(saved[it.key()], it.value());
        // "auto_copy_screenshot" comes after the default keys (and after keys the file had).
        QStringList keys;
        for (auto it = saved.begin(); it != saved.end(); ++it)
            keys << QString::fromStdString(it.key());
        QVERIFY(keys.indexOf("auto_copy_screenshot") > keys.indexOf("start_minimized"));
        if (keys.contains("zz_custom"))
            QVERIFY(keys.indexOf("auto_copy_screenshot") > keys.indexOf("zz_custom"));
    }

    void opens_with_the_defaults() {
        PreferencesDialog d;
        const PreferenceFields fields{d};
        QCOMPARE(d.windowTitle(), QStringLiteral("Folvane Preferences"));
        QCOMPARE(fields.save_dir()->text(), QDir::homePath() + "/Desktop");
        QVERIFY(fields.save_dir()->isReadOnly());
        QCOMPARE(fields.jpeg_quality()->suffix(), QStringLiteral("%"));
        QVERIFY(fields.auto_copy_url()->isChecked());
        QVERIFY(fields.show_notifications()->isChecked());
        QVERIFY(fields.auto_copy_screenshot()->isChecked());
        QVERIFY(fields.editable_png()->isChecked());
        QCOMPARE(fields.editable_png()->text(), QStringLiteral("Keep annotations editable in saved PNG files"));
        QStringList labels;
        for (auto* l : d.findChildren<QLabel*>())
            labels << l->text();
        QVERIFY(labels.contains(QStringLiteral("Folvane v1.4.0")));
        const auto* notice = d.findChild<QLabel*>(QStringLiteral("notice"));
        QVERIFY(!notice || notice->isHidden());  // no file is a first start, nothing to tell
    }

    // Settings that stand in for a file that could not be read say so; Save keeps a copy of the
    // file and says where, and the notice goes.
    void unreadable_file_notice_and_result() {
        const QByteArray broken = "{\n  \"upload_servers\": [{\"id\": \"aaaa0001\", \"name\": \"Backup\"}],\n}";
        QVERIFY(write_settings(broken));
        ModalCatcher boxes;
        PreferencesDialog d;
        d.show();
        const auto* notice = d.findChild<QLabel*>(QStringLiteral("notice"));
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().contains(QLatin1String("could not be read (line 3, column 1)")),
                 qPrintable(notice->text()));
        QVERIFY2(notice->text().contains(QLatin1String("defaults")), qPrintable(notice->text()));
        press_save(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const QStringList copies = kept_copies();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(read_file(copies[0]), broken);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Preferences saved.\nThe old settings file could not be read; it "
                                                     "was kept as ") +
                                          copies[0] + QStringLiteral("."));
        QVERIFY(notice->isHidden());
        QVERIFY(json::parse(settings_file().toStdString()).is_object());
    }

    // Browse, cancel the folder chooser, cancel the dialog: the file is untouched.
    // Return in a field saves, as the primary button says: it neither opens the folder chooser
    // nor cancels, and the value typed is what is written.
    void return_saves() {
        ModalCatcher boxes;
        PreferencesDialog d;
        const PreferenceFields fields{d};
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (QPushButton* b : d.findChildren<QPushButton*>()) {
            QVERIFY2(!b->autoDefault(), qPrintable(b->text()));
            QCOMPARE(b->isDefault(), b->text() == QLatin1String("Save"));
        }
        QLineEdit* quality = fields.jpeg_quality()->findChild<QLineEdit*>();
        QVERIFY(quality);
        fields.jpeg_quality()->setFocus();
        quality->selectAll();
        QTest::keyClicks(quality, "77");
        QSignalSpy saved(&d, &PreferencesDialog::save_finished);
        QTest::keyClick(quality, Qt::Key_Return);
        QVERIFY(saved.count() || saved.wait(20000));
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Saved"));
        JCOMPARE(json::parse(settings_file().toStdString())["jpeg_quality"], 77);
    }

    void cancel_writes_nothing() {
        QVERIFY(write_settings(R"({"jpeg_quality": 64})"));
        const QByteArray before = settings_file();
        ModalCatcher boxes;
        PreferencesDialog d;
        const PreferenceFields fields{d};
        fields.jpeg_quality()->setValue(99);
        button(&d, "Browse...")->click();
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Select Save Directory"));
        QCOMPARE(fields.save_dir()->text(), QDir::homePath() + "/Desktop");
        button(&d, "Cancel")->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(settings_file(), before);
    }

#ifndef Q_OS_MACOS
    // The login switch through the real dialog: it shows whether the entry exists each time the
    // dialog opens, Save writes or removes the entry, and the settings file never holds it.
    void start_at_login_round_trip() {
        QFile::remove(autostart_path());
        struct Step {
            const char* what;
            bool shown;  // the switch when the dialog opens
            bool set;    // what the user leaves it at before Save
            bool file;   // the entry after Save
        };
        const Step steps[] = {
            {"no entry yet: off, switched on", false, true, true},
            {"entry written: on, left on", true, true, true},
            {"switched off", true, false, false},
            {"entry removed: off, switched on again", false, true, true},
        };
        for (const Step& step : steps) {
            ModalCatcher boxes;
            PreferencesDialog d;
            auto* box = d.findChild<QCheckBox*>(QStringLiteral("start_at_login"));
            QVERIFY2(box, step.what);
            QCOMPARE(box->text(), QStringLiteral("Start Folvane at login"));
            QVERIFY2(box->isChecked() == step.shown, step.what);
            box->setChecked(step.set);
            press_save(d);
            QVERIFY2(d.result() == int(QDialog::Accepted), step.what);
            QVERIFY2(QFile::exists(autostart_path()) == step.file, step.what);
            QVERIFY2(autostart_enabled() == step.file, step.what);
            const json saved = json::parse(settings_file().toStdString());
            for (auto it = saved.begin(); it != saved.end(); ++it)
                QVERIFY2(it.key().find("login") == std::string::npos && it.key().find("autostart") == std::string::npos,
                         it.key().c_str());
        }
        // The entry starts this program.
        QFile entry(autostart_path());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("Exec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"));
        entry.close();

        // Removed by hand while the program runs: the next dialog shows the switch off.
        QVERIFY(QFile::remove(autostart_path()));
        PreferencesDialog d;
        QVERIFY(!d.findChild<QCheckBox*>(QStringLiteral("start_at_login"))->isChecked());
    }

    // An entry that cannot be written: the reason is shown, the dialog stays open and the
    // settings are not saved either.
    void start_at_login_failure_is_shown() {
        QFile::remove(autostart_path());
        const QString folder = QFileInfo(autostart_path()).absolutePath();
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        {
            QFile blocker(folder);  // a file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        ModalCatcher boxes;
        PreferencesDialog d;
        d.show();
        d.findChild<QCheckBox*>(QStringLiteral("start_at_login"))->setChecked(true);
        press_save(d);
        QVERIFY(QFile::remove(folder));
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Not Saved"));
        QVERIFY2(boxes.boxes[0].text.contains(folder), qPrintable(boxes.boxes[0].text));
        QVERIFY(d.isVisible());
        QVERIFY(!QFile::exists(settings_path()));
    }
    // A settings save that fails leaves the login entry as it was, whichever way the switch was
    // turned; the entry follows the switch once the settings are saved.
    void failed_save_leaves_the_login_entry_data() {
        QTest::addColumn<bool>("entry_before");
        QTest::newRow("switched on") << false;
        QTest::newRow("switched off") << true;
    }
    void failed_save_leaves_the_login_entry() {
        QFETCH(bool, entry_before);
        QFile::remove(autostart_path());
        QString error;
        if (entry_before)
            QVERIFY2(set_autostart(true, QCoreApplication::applicationFilePath(), &error), qPrintable(error));
        QVERIFY(QDir().mkpath(settings_path()));  // a folder where the file should be
        ModalCatcher boxes;
        PreferencesDialog d;
        d.show();
        auto* box = d.findChild<QCheckBox*>(QStringLiteral("start_at_login"));
        QCOMPARE(box->isChecked(), entry_before);
        box->setChecked(!entry_before);
        press_save(d);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Not Saved"));
        QVERIFY(d.isVisible());
        QCOMPARE(QFile::exists(autostart_path()), entry_before);
        QCOMPARE(autostart_enabled(), entry_before);

        // The cause gone, the same Save saves both.
        QVERIFY(QDir().rmdir(settings_path()));
        press_save(d);
        QCOMPARE(boxes.boxes.size(), size_t(2));
        QCOMPARE(boxes.boxes[1].title, QStringLiteral("Saved"));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(QFile::exists(autostart_path()), !entry_before);
        QVERIFY(QFile::exists(settings_path()));
        QFile::remove(autostart_path());
    }
#endif

    // A save that fails says so and leaves the dialog open with what the user entered, so that
    // Save can be pressed again once the cause is gone.
    void save_failure_is_shown() {
        QVERIFY(QDir().mkpath(settings_path()));  // a folder where the file should be
        ModalCatcher boxes;
        PreferencesDialog d;
        const PreferenceFields fields{d};
        d.show();
        fields.image_format()->setCurrentIndex(1);
        fields.jpeg_quality()->setValue(61);
        fields.auto_copy_url()->setChecked(false);
        press_save(d);
        QVERIFY(QDir().rmdir(settings_path()));
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Not Saved"));
        QVERIFY(d.isVisible());
        QVERIFY(d.result() != int(QDialog::Accepted));
        QCOMPARE(fields.image_format()->currentIndex(), 1);
        QCOMPARE(fields.jpeg_quality()->value(), 61);
        QVERIFY(!fields.auto_copy_url()->isChecked());
        // The second try, with the folder gone, writes what was entered.
        press_save(d);
        QCOMPARE(boxes.boxes.size(), size_t(2));
        QCOMPARE(boxes.boxes[1].title, QStringLiteral("Saved"));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const json saved = json::parse(settings_file().toStdString());
        JCOMPARE(saved["image_format"], "jpg");
        JCOMPARE(saved["jpeg_quality"], 61);
        JCOMPARE(saved["auto_copy_url"], false);
    }
};

QTEST_MAIN(TestPreferencesDialog)
#include "test_preferences_dialog.moc"
