// The shared application icon: the painted fallback when no icon file exists, one cached icon,
// and the order in which icon files are looked for.
#include "ui/app_icon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace folvane;

class TestAppIcon : public QObject {
    Q_OBJECT

    static void touch(const QString& path) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    // The icons an installed package put in /usr/share/icons stay out of this test.
    void initTestCase() {
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
    }

    // No folvane.icns or folvane.ico beside the test program: the blue square with a white "F".
    void fallback_is_a_blue_rounded_square_with_a_white_f() {
        QVERIFY(find_icon().isEmpty());
        const QIcon icon = get_app_icon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(32, 32));
        // Outside the rounded square: transparent, including the rounded-off corner.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(31, 31)), 0);
        QCOMPARE(qAlpha(image.pixel(2, 2)) < 128, true);
        QCOMPARE(qAlpha(image.pixel(16, 1)), 0);
        // Inside near the edge: the blue fill.
        QCOMPARE(image.pixel(4, 16), qRgb(0, 120, 255));
        QCOMPARE(image.pixel(27, 27), qRgb(0, 120, 255));
        QCOMPARE(image.pixel(16, 3), qRgb(0, 120, 255));
        // The letter: white pixels, all in the middle of the square, roughly centred.
        int whites = 0;
        QRect box;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (image.pixel(x, y) == qRgb(255, 255, 255)) {
                    ++whites;
                    box |= QRect(x, y, 1, 1);
                }
        QVERIFY2(whites >= 15, qPrintable(QString::number(whites)));
        QVERIFY2(
            QRect(6, 4, 20, 24).contains(box),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        QVERIFY(qAbs(box.center().x() - 16) <= 2 && qAbs(box.center().y() - 16) <= 2);
        // An "F": the top bar is wider than the foot.
        const int top = box.top(), bottom = box.bottom();
        int top_width = 0, bottom_width = 0;
        for (int x = 0; x < 32; ++x) {
            top_width += image.pixel(x, top + 1) == qRgb(255, 255, 255);
            bottom_width += image.pixel(x, bottom - 1) == qRgb(255, 255, 255);
        }
        QVERIFY2(top_width > bottom_width + 2, qPrintable(QStringLiteral("%1 vs %2").arg(top_width).arg(bottom_width)));
    }

    // An installed icon theme holding "folvane" (hicolor, as the package installs it) gives the
    // icon; without it, the painted one.
    void the_theme_icon_comes_before_the_painted_one() {
        QTemporaryDir root;
        const QString theme = root.filePath(QStringLiteral("hicolor"));
        QVERIFY(QDir().mkpath(theme + QStringLiteral("/48x48/apps")));
        QFile index(theme + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
            "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n");
        index.close();
        QImage red(48, 48, QImage::Format_ARGB32);
        red.fill(qRgb(255, 0, 0));
        QVERIFY(red.save(theme + QStringLiteral("/48x48/apps/folvane.png")));

        const QStringList paths = QIcon::themeSearchPaths();
        const QString name = QIcon::themeName();
        QIcon::setThemeSearchPaths({root.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        const QImage themed = load_app_icon().pixmap(48, 48).toImage();
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(name);
        QCOMPARE(themed.pixel(24, 24), qRgb(255, 0, 0));

        const QImage painted = load_app_icon().pixmap(32, 32).toImage();
        QCOMPARE(painted.pixel(4, 16), qRgb(0, 120, 255));
    }

    void the_icon_is_computed_once() {
        const QIcon a = get_app_icon();
        const QIcon b = get_app_icon();
        QCOMPARE(a.cacheKey(), b.cacheKey());
    }

    // An icon file that is there but gives no picture must not leave the windows without an
    // icon: what comes next stands in (here, with no icon theme, the painted one).  A file that
    // decodes is used as it is.
    void icon_file_that_does_not_decode_gives_the_fallback_data() {
        QTest::addColumn<QByteArray>("content");  // "" means a real icon, written by Qt
        QTest::addColumn<bool>("fallback");
        QTest::newRow("garbage") << QByteArray("not an icon at all\n") << true;
        QTest::newRow("empty file") << QByteArray("\0", 0) << true;
        QTest::newRow("truncated ico header") << QByteArray("\0\0\1\0\1\0\x20\x20", 8) << true;
        QTest::newRow("real ico") << QByteArray() << false;
    }
    void icon_file_that_does_not_decode_gives_the_fallback() {
        QFETCH(QByteArray, content);
        QFETCH(bool, fallback);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("folvane.ico"));
        if (content.isNull()) {
            QImage red(32, 32, QImage::Format_ARGB32);
            red.fill(QColor(200, 0, 0));
            QVERIFY(red.save(path, "ICO"));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QIcon icon = load_app_icon_from(path);
        const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        QCOMPARE(image.pixel(4, 16), fallback ? qRgb(0, 120, 255) : qRgb(200, 0, 0));
    }

    void lookup_order_data() {
        QTest::addColumn<QStringList>("resource_files");
        QTest::addColumn<QStringList>("program_files");
        QTest::addColumn<QString>("found");  // "resource/name", "program/name" or ""
        QTest::newRow("none") << QStringList{} << QStringList{} << "";
        QTest::newRow("icns in resources first")
            << QStringList{"folvane.icns"} << QStringList{"folvane.icns"} << "resource/folvane.icns";
        QTest::newRow("icns beside program beats ico in resources")
            << QStringList{"folvane.ico"} << QStringList{"folvane.icns"} << "program/folvane.icns";
        QTest::newRow("ico in resources")
            << QStringList{"folvane.ico"} << QStringList{"folvane.ico"} << "resource/folvane.ico";
        QTest::newRow("ico beside program") << QStringList{} << QStringList{"folvane.ico"} << "program/folvane.ico";
        QTest::newRow("other names ignored") << QStringList{"Folvane.ico", "folvane.png"} << QStringList{} << "";
    }
    void lookup_order() {
        QFETCH(QStringList, resource_files);
        QFETCH(QStringList, program_files);
        QFETCH(QString, found);
        QTemporaryDir root;
        QDir(root.path()).mkdir(QStringLiteral("resource"));
        QDir(root.path()).mkdir(QStringLiteral("program"));
        for (const QString& f : resource_files)
            touch(root.filePath(QStringLiteral("resource/") + f));
        for (const QString& f : program_files)
            touch(root.filePath(QStringLiteral("program/") + f));
        const QString result =
            find_icon_in(root.filePath(QStringLiteral("resource")), root.filePath(QStringLiteral("program")));
        QCOMPARE(result, found.isEmpty() ? QString() : root.filePath(found));
    }
};

QTEST_MAIN(TestAppIcon)
#include "test_app_icon.moc"
