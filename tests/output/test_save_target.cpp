// The Save command's choices: proposed file name, format by file name, JPEG quality.
#include "output/save_target.h"

#include <QDir>
#include <QtTest>

using namespace folvane;

class TestSaveTarget : public QObject {
    Q_OBJECT
private slots:
    void proposed_path_data() {
        QTest::addColumn<QString>("settings_json");
        QTest::addColumn<QString>("expected");  // ~ is the home folder
        const QString name = QStringLiteral("Folvane 2026-03-07 09.05.01");
        QTest::newRow("no save_dir") << "{}"
                                     << "~/Desktop/" + name + ".png";
        QTest::newRow("folder and jpg") << R"({"save_dir":"/data/shots","image_format":"jpg"})"
                                        << "/data/shots/" + name + ".jpg";
        QTest::newRow("other format is png") << R"({"save_dir":"/s","image_format":"JPG"})"
                                             << "/s/" + name + ".png";
        QTest::newRow("empty folder: bare name") << R"({"save_dir":""})" << name + ".png";
        QTest::newRow("folder with slash") << R"({"save_dir":"/s/"})"
                                           << "/s/" + name + ".png";
    }
    void proposed_path() {
        QFETCH(QString, settings_json);
        QFETCH(QString, expected);
        expected.replace(QLatin1Char('~'), QDir::homePath());
        const Settings s = Settings::parse(settings_json.toStdString());
        const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 1));
        QCOMPARE(proposed_save_path(s, when), expected);
    }

    void format_and_quality_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("quality");
        QTest::newRow(".jpg") << "/t/a.jpg"
                              << "JPEG" << 55;
        QTest::newRow(".JPEG") << "/t/a.JPEG"
                               << "JPEG" << 55;
        QTest::newRow(".Jpeg") << "/t/a.Jpeg"
                               << "JPEG" << 55;
        QTest::newRow(".png") << "/t/a.png"
                              << "PNG" << -1;
        QTest::newRow(".gif") << "/t/a.gif"
                              << "PNG" << -1;
        QTest::newRow("no dot") << "/t/ajpg"
                                << "PNG" << -1;
        QTest::newRow("jpg inside") << "/t/a.jpg.png"
                                    << "PNG" << -1;
    }
    void format_and_quality() {
        QFETCH(QString, path);
        QFETCH(QString, format);
        QFETCH(int, quality);
        const Settings s = Settings::parse(R"({"jpeg_quality":55})");
        QCOMPARE(save_format_for_path(path), format);
        QCOMPARE(save_quality(s, save_format_for_path(path)), quality);
    }

    void quality_defaults_to_92() { QCOMPARE(save_quality(Settings::object(), QStringLiteral("JPEG")), 92); }
};

QTEST_GUILESS_MAIN(TestSaveTarget)
#include "test_save_target.moc"
