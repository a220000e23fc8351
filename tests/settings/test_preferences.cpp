// The typed view of the preferences: what a record (defaults, hand-edited values) reads as, and
// that writing the view back changes the record exactly as a direct write of the keys did.
#include "json_compare.h"
#include "settings/preferences.h"
#include "settings/settings.h"

#include <QDir>
#include <QTest>

using namespace folvane;
using json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(folvane::ImageFormat)

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void reads_the_record_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("save_dir");
        QTest::addColumn<ImageFormat>("format");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QList<bool>>("switches");  // auto_copy_url, show_notifications, auto_copy_screenshot,
                                                    // editable_png
        const QString desktop = QDir::homePath() + "/Desktop";
        const QList<bool> on{true, true, true, true};
        QTest::newRow("empty record: defaults") << QByteArray("{}") << desktop << ImageFormat::Png << 92 << on;
        QTest::newRow("not an object") << QByteArray("[1]") << desktop << ImageFormat::Png << 92 << on;
        QTest::newRow("set values") << QByteArray(R"({"save_dir": "", "image_format": "jpg", "jpeg_quality": 40,
                                                    "auto_copy_url": false, "show_notifications": false,
                                                    "auto_copy_screenshot": false, "editable_png": false})")
                                    << "" << ImageFormat::Jpg << 40 << QList<bool>{false, false, false, false};
        // Hand-edited values of the wrong type fall back to the default; on/off values that are
        // present are on only when JSON true (setting_flag).
        QTest::newRow("wrong types") << QByteArray(R"({"save_dir": 7, "image_format": "JPG", "jpeg_quality": "80",
                            "auto_copy_url": 1, "show_notifications": "true", "auto_copy_screenshot": null,
                            "editable_png": "yes"})")
                                     << desktop << ImageFormat::Png << 92 << QList<bool>{false, false, false, false};
        QTest::newRow("fractional quality")
            << QByteArray(R"({"jpeg_quality": 77.9})") << desktop << ImageFormat::Png << 77 << on;
    }
    void reads_the_record() {
        QFETCH(QByteArray, record);
        QFETCH(QString, save_dir);
        QFETCH(ImageFormat, format);
        QFETCH(int, quality);
        QFETCH(QList<bool>, switches);
        const Preferences p = read_preferences(json::parse(record.toStdString()));
        QCOMPARE(p.save_dir, save_dir);
        QCOMPARE(p.image_format, format);
        QCOMPARE(p.jpeg_quality, quality);
        QCOMPARE(QList<bool>({p.auto_copy_url, p.show_notifications, p.auto_copy_screenshot, p.editable_png}),
                 switches);
    }

    // The height limit of a scrolling capture: hand-edited values outside the dialog's range
    // are clamped into it rather than making a capture stop at once or never.
    void reads_the_scroll_limit_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("limit");
        QTest::newRow("missing") << QByteArray("{}") << 20000;
        QTest::newRow("set") << QByteArray(R"({"scroll_max_height": 5000})") << 5000;
        QTest::newRow("zero") << QByteArray(R"({"scroll_max_height": 0})") << Preferences::kScrollMaxHeightMin;
        QTest::newRow("negative") << QByteArray(R"({"scroll_max_height": -3})") << Preferences::kScrollMaxHeightMin;
        QTest::newRow("huge") << QByteArray(R"({"scroll_max_height": 99999999})") << Preferences::kScrollMaxHeightMax;
        QTest::newRow("text") << QByteArray(R"({"scroll_max_height": "300"})") << 20000;
    }
    void reads_the_scroll_limit() {
        QFETCH(QByteArray, record);
        QFETCH(int, limit);
        QCOMPARE(read_preferences(json::parse(record.toStdString())).scroll_max_height, limit);
    }

    // The defaults record holds the view's defaults, all but auto_copy_screenshot, which only a
    // saved Preferences dialog adds.
    void defaults_record_matches_the_view() {
        const Settings d = default_settings();
        const Preferences fresh;
        const Preferences read = read_preferences(d);
        QCOMPARE(read.save_dir, fresh.save_dir);
        QCOMPARE(read.image_format, fresh.image_format);
        QCOMPARE(read.jpeg_quality, fresh.jpeg_quality);
        QCOMPARE(read.auto_copy_url, fresh.auto_copy_url);
        QCOMPARE(read.show_notifications, fresh.show_notifications);
        QVERIFY(!d.contains("auto_copy_screenshot"));
        QVERIFY(!d.contains("editable_png"));
    }

    // Keys already present keep their place and every other key stays; missing keys go last.
    void writes_in_place_and_appends() {
        Settings s = json::parse(R"({"zz_custom": 1, "jpeg_quality": 50, "upload_servers": [], "save_dir": "/a"})");
        Preferences p;
        p.save_dir = QStringLiteral("/srv/shots");
        p.image_format = ImageFormat::Jpg;
        p.jpeg_quality = 77;
        p.show_notifications = false;
        write_preferences(s, p);
        JCOMPARE(s, json::parse(R"({"zz_custom": 1, "jpeg_quality": 77, "upload_servers": [], "save_dir": "/srv/shots",
                                   "image_format": "jpg", "auto_copy_url": true, "show_notifications": false,
                                   "auto_copy_screenshot": true, "scroll_max_height": 20000, "editable_png": true})"));
        // Read back, the same values.
        const Preferences back = read_preferences(s);
        QCOMPARE(back.save_dir, p.save_dir);
        QCOMPARE(back.image_format, p.image_format);
        QCOMPARE(back.jpeg_quality, p.jpeg_quality);
        QCOMPARE(back.show_notifications, false);
    }
};

QTEST_MAIN(TestPreferences)
#include "test_preferences.moc"
