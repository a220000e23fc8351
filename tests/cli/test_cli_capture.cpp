// `folvane capture` as a process on a private X display: the whole screen or a rectangle of it,
// PNG or JPEG by the file name, the JPEG quality setting, and failures that end with a message
// and a non-zero status instead of a file.
#include "cli/capture_command.h"
#include "cli_process.h"
#include "output/image_writer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A window of noise at a known place, so that a rectangle cut from the wrong place, or a JPEG
// written at the wrong quality, shows.
class NoiseWindow : public QRasterWindow {
public:
    NoiseWindow() : _noise(300, 200, QImage::Format_RGB32) {
        QRandomGenerator random(7);
        for (int y = 0; y < _noise.height(); ++y)
            for (int x = 0; x < _noise.width(); ++x)
                _noise.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(100, 120, _noise.width(), _noise.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, _noise);
    }

private:
    QImage _noise;
};

QImage read_image(const QString& path, QByteArray* format = nullptr) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (format)
        *format = reader.format();
    return reader.read();
}

}  // namespace

class TestCliCapture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        _window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&_window));
        QTRY_VERIFY_WITH_TIMEOUT(_window.geometry().topLeft() == QPoint(100, 120), 5000);
        QVERIFY(_data.isValid());
        const QString whole = _data.filePath(QStringLiteral("whole.png"));
        const CliRun run = run_folvane({"capture", "-o", whole}, env());
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        _whole = read_image(whole).convertToFormat(QImage::Format_RGB32);
    }

    void whole_screen_by_file_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << "screen.png" << QByteArray("png");
        QTest::newRow("jpg") << "screen.jpg" << QByteArray("jpeg");
        QTest::newRow("upper-case JPEG") << "SCREEN.JPEG" << QByteArray("jpeg");
        QTest::newRow("other names get PNG data") << "screen.gif" << QByteArray("png");
    }
    void whole_screen_by_file_name() {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        const QString path = _data.filePath(name);
        const CliRun run = run_folvane({"capture", "-o", path}, env());
        QVERIFY2(run.finished && run.status == 0, qPrintable(describe(run)));
        QVERIFY2(run.out.isEmpty() && run.err.isEmpty(), qPrintable(describe(run)));
        QByteArray actual;
        const QImage image = read_image(path, &actual);
        QCOMPARE(actual, format);
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(image.size(), screen->geometry().size() * screen->devicePixelRatio());
        QFile::remove(path);
    }

    // The rectangle is the very pixels of the whole screen at that place.
    void region_is_cut_from_the_screen_data() {
        QTest::addColumn<QRect>("region");
        QTest::newRow("the window") << QRect(100, 120, 300, 200);
        QTest::newRow("straddling the window's corner") << QRect(390, 300, 40, 50);
        QTest::newRow("the screen's last pixel") << QRect(1279, 799, 1, 1);
        QTest::newRow("the whole screen") << QRect(0, 0, 1280, 800);
    }
    void region_is_cut_from_the_screen() {
        QFETCH(QRect, region);
        const QString part = _data.filePath(QStringLiteral("part.png"));
        const QString text =
            QStringLiteral("%1,%2,%3,%4").arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height());
        const CliRun run = run_folvane({"capture", "--region", text, "-o", part}, env());
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        const QImage cut = read_image(part).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(cut.size(), region.size());
        QCOMPARE(cut, _whole.copy(region));
    }

    // The whole screen holds the window's pixels where the test's own grab sees them.
    void window_pixels_arrive_unchanged() {
        QCOMPARE(_whole.copy(100, 120, 300, 200),
                 _window.screen()->grabWindow(0, 100, 120, 300, 200).toImage().convertToFormat(QImage::Format_RGB32));
    }

    // "jpeg_quality" decides how much of the noise survives.
    void jpeg_quality_setting_applies() {
        const QImage noise = _whole.copy(100, 120, 300, 200);
        qint64 sizes[2] = {};
        const int qualities[2] = {20, 100};
        for (int i = 0; i < 2; ++i) {
            folvane::Settings settings = folvane::DEFAULT_SETTINGS();
            settings["jpeg_quality"] = qualities[i];
            const QString path = _data.filePath(QStringLiteral("q%1.jpg").arg(qualities[i]));
            QCOMPARE(folvane::write_image_file(noise, path, settings), QString());
            sizes[i] = QFileInfo(path).size();
        }
        QVERIFY2(sizes[0] > 0 && sizes[1] > 3 * sizes[0],
                 qPrintable(QStringLiteral("%1 %2").arg(sizes[0]).arg(sizes[1])));
    }

    // A failed write leaves an existing file as it was.
    void failed_write_keeps_the_old_file() {
        const QString path = _data.filePath(QStringLiteral("kept.png"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const QString error = folvane::write_image_file(QImage(), path, folvane::DEFAULT_SETTINGS());
        QVERIFY2(error.startsWith(QStringLiteral("Cannot write ") + path), qPrintable(error));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }

    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("display");  // "": as the test has it
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder missing") << QStringList{"capture", "-o", "missing/shot.png"} << "" << 1
                                        << "missing/shot.png: No such file or directory";
        QTest::newRow("region outside") << QStringList{"capture", "--region", "1200,700,100,50", "-o", "shot.png"} << ""
                                        << 1 << "does not lie inside the 1280x800 screenshot";
        QTest::newRow("no display") << QStringList{"capture", "-o", "shot.png"} << "none" << 1 << "DISPLAY is not set";
        QTest::newRow("display not reachable")
            << QStringList{"capture", "-o", "shot.png"} << ":93" << 1 << "Cannot open the display :93";
        QTest::newRow("no output") << QStringList{"capture"} << "" << 2 << "-o FILE";
    }
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QString, display);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        for (QString& a : args)
            if (a.endsWith(QLatin1String(".png")))
                a = dir.filePath(a);
        QMap<QString, QString> e = env();
        if (display == QLatin1String("none"))
            e.insert(QStringLiteral("DISPLAY"), QString());
        else if (!display.isEmpty())
            e.insert(QStringLiteral("DISPLAY"), display);
        const CliRun run = run_folvane(args, e);
        QVERIFY2(run.finished && run.status == status, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(message), qPrintable(describe(run)));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

private:
    QMap<QString, QString> env() const { return {{"XDG_DATA_HOME", _data.path()}}; }

    NoiseWindow _window;
    QTemporaryDir _data;
    QImage _whole;  // the whole screen, captured once
};

QTEST_MAIN(TestCliCapture)
#include "test_cli_capture.moc"
