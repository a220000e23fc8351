// `folvane capture` as a process on a private X display: the whole screen or a rectangle of it,
// PNG or JPEG by the file name, the JPEG quality setting, and failures that end with a message
// and a non-zero status instead of a file.
#include "capture/capture_backend.h"
#include "capture/capture_backend_test.h"
#include "cli/capture_command.h"
#include "cli_process.h"
#include "instance/instance_protocol.h"
#include "instance/instance_server.h"
#include "output/image_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// A window of noise at a known place, so that a rectangle cut from the wrong place, or a JPEG
// written at the wrong quality, shows.
class NoiseWindow : public QRasterWindow {
public:
    NoiseWindow() : noise_(300, 200, QImage::Format_RGB32) {
        QRandomGenerator random(7);
        for (int y = 0; y < noise_.height(); ++y)
            for (int x = 0; x < noise_.width(); ++x)
                noise_.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(100, 120, noise_.width(), noise_.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, noise_);
    }

private:
    QImage noise_;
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
        window_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window_));
        QTRY_VERIFY_WITH_TIMEOUT(window_.geometry().topLeft() == QPoint(100, 120), 5000);
        QVERIFY(data_.isValid());
        const QString whole = data_.filePath(QStringLiteral("whole.png"));
        const CliRun run = run_folvane({"capture", "-o", whole}, env());
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        whole_ = read_image(whole).convertToFormat(QImage::Format_RGB32);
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
        const QString path = data_.filePath(name);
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
        const QString part = data_.filePath(QStringLiteral("part.png"));
        const QString text =
            QStringLiteral("%1,%2,%3,%4").arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height());
        const CliRun run = run_folvane({"capture", "--region", text, "-o", part}, env());
        QVERIFY2(run.status == 0, qPrintable(describe(run)));
        const QImage cut = read_image(part).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(cut.size(), region.size());
        QCOMPARE(cut, whole_.copy(region));
    }

    // The whole screen holds the window's pixels where the test's own grab sees them.
    void window_pixels_arrive_unchanged() {
        QCOMPARE(whole_.copy(100, 120, 300, 200),
                 window_.screen()->grabWindow(0, 100, 120, 300, 200).toImage().convertToFormat(QImage::Format_RGB32));
    }

    // "jpeg_quality" decides how much of the noise survives.
    void jpeg_quality_setting_applies() {
        const QImage noise = whole_.copy(100, 120, 300, 200);
        qint64 sizes[2] = {};
        const int qualities[2] = {20, 100};
        for (int i = 0; i < 2; ++i) {
            folvane::Settings settings = folvane::default_settings();
            settings["jpeg_quality"] = qualities[i];
            const QString path = data_.filePath(QStringLiteral("q%1.jpg").arg(qualities[i]));
            QCOMPARE(folvane::write_image_file(noise, path, settings), QString());
            sizes[i] = QFileInfo(path).size();
        }
        QVERIFY2(sizes[0] > 0 && sizes[1] > 3 * sizes[0],
                 qPrintable(QStringLiteral("%1 %2").arg(sizes[0]).arg(sizes[1])));
    }

    // A failed write leaves an existing file as it was.
    void failed_write_keeps_the_old_file() {
        const QString path = data_.filePath(QStringLiteral("kept.png"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const QString error = folvane::write_image_file(QImage(), path, folvane::default_settings());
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

    // With a tray program running, the command hands the capture to it: the tray program grabs
    // (here with the test backend, so its known picture tells who grabbed) and writes the file
    // the command named, with the command's output, messages and exit status.  Without one, the
    // command grabs the screen alone.
    void capture_through_the_tray_program_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");  // in stderr; "" for none at all
        QTest::addColumn<QString>("picture");  // "pattern" (the tray's), "screen" (grabbed alone)
        QTest::addColumn<QRect>("region");
        const QRect all(0, 0, 1280, 800);
        QTest::newRow("whole desktop") << true << QStringList{"capture", "-o", "shot.png"} << 0 << ""
                                       << "pattern" << all;
        QTest::newRow("a region") << true << QStringList{"capture", "--region", "100,120,300,200", "-o", "part.png"}
                                  << 0 << ""
                                  << "pattern" << QRect(100, 120, 300, 200);
        QTest::newRow("JPEG by the name") << true << QStringList{"capture", "-o", "shot.jpg"} << 0 << ""
                                          << "jpeg" << all;
        QTest::newRow("folder missing") << true << QStringList{"capture", "-o", "missing/shot.png"} << 1
                                        << "missing/shot.png: No such file or directory"
                                        << "" << QRect();
        QTest::newRow("region outside")
            << true << QStringList{"capture", "--region", "1200,700,100,50", "-o", "shot.png"} << 1
            << "folvane capture: The region 1200,700,100,50 does not lie inside the 1280x800 screenshot"
            << "" << QRect();
        QTest::newRow("no tray program") << false << QStringList{"capture", "-o", "shot.png"} << 0 << ""
                                         << "screen" << all;
    }
    void capture_through_the_tray_program() {
        QFETCH(bool, tray);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, picture);
        QFETCH(QRect, region);
        if (tray)
            QVERIFY(start_tray());
        else
            stop_tray();
        // The command runs in its own folder: a relative name is the command's, not the tray's.
        QTemporaryDir dir;
        const CliRun run = run_folvane(args, env(), 20000, dir.path());
        QVERIFY2(run.finished && run.status == status, qPrintable(describe(run)));
        QVERIFY2(message.isEmpty() ? run.err.isEmpty() : run.err.contains(message), qPrintable(describe(run)));
        const QStringList written = QDir(dir.path()).entryList(QDir::Files);
        if (picture.isEmpty()) {
            QCOMPARE(written, QStringList());
            return;
        }
        QCOMPARE(written.size(), 1);
        QByteArray format;
        const QImage image = read_image(dir.filePath(written.first()), &format).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), region.size());
        if (picture == QLatin1String("jpeg")) {
            QCOMPARE(format, QByteArray("jpeg"));
        } else if (picture == QLatin1String("screen")) {
            QCOMPARE(image, whole_.copy(region));
        } else {
            QCOMPARE(format, QByteArray("png"));
            QImage expected(region.size(), QImage::Format_RGB32);
            for (int y = 0; y < region.height(); ++y)
                for (int x = 0; x < region.width(); ++x)
                    expected.setPixel(x, y, folvane::test_pattern_pixel(region.x() + x, region.y() + y));
            QCOMPARE(image, expected);
        }
    }

    void cleanupTestCase() { stop_tray(); }

private:
    QMap<QString, QString> env() const { return {{"XDG_DATA_HOME", data_.path()}}; }

    // The tray program with the test backend, listening on the instance socket.
    bool start_tray() {
        if (tray_.state() != QProcess::NotRunning)
            return true;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_DATA_HOME"), data_.path());
        e.insert(QString::fromLatin1(folvane::kCaptureBackendEnv), QStringLiteral("test"));
        tray_.setProcessEnvironment(e);
        tray_.setProcessChannelMode(QProcess::ForwardedChannels);
        tray_.start(QStringLiteral(FOLVANE_BINARY), {});
        if (!tray_.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!folvane::instance_answers(folvane::instance_socket_path(), 200) && timer.elapsed() < 20000)
            QThread::msleep(50);
        return folvane::instance_answers(folvane::instance_socket_path(), 1000);
    }
    void stop_tray() {
        if (tray_.state() == QProcess::NotRunning)
            return;
        tray_.terminate();
        QVERIFY(tray_.waitForFinished(10000));
    }

    QProcess tray_;

    NoiseWindow window_;
    QTemporaryDir data_;
    QImage whole_;  // the whole screen, captured once
};

QTEST_MAIN(TestCliCapture)
#include "test_cli_capture.moc"
