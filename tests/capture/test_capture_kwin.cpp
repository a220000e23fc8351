// The KWin ScreenShot2 backend: how KWin's answer becomes an image, where screens of different
// scales go, and the backend against a scripted KWin
// (servers/fake_kwin_screenshot.py) on a bus of the test's own: pipes drained while KWin writes, refusals, answers that
// cannot be read.
#include "capture/capture_backend_kwin.h"
#include "capture/capture_backend_portal.h"
#include "capture/fake_bus_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace folvane;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QVector<QRect>)
Q_DECLARE_METATYPE(QVector<QSize>)

namespace {

constexpr char kBusName[] = "folvane-fake-kwin";

QDBusConnection fake_bus() { return QDBusConnection(QLatin1String(kBusName)); }

// What the fake writes for pixel (x, y) of screen `index`.
QRgb fake_pixel(int index, int x, int y) { return qRgb(index * 80 + 40, x & 0xff, y & 0xff); }

QVariantMap raw_results(int width, int height, int stride, int format) {
    return {{QStringLiteral("type"), QStringLiteral("raw")}, {QStringLiteral("width"), uint(width)},
            {QStringLiteral("height"), uint(height)},        {QStringLiteral("stride"), uint(stride)},
            {QStringLiteral("format"), uint(format)},        {QStringLiteral("scale"), 1.0}};
}

}  // namespace

class TestCaptureKWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void image_from_results_data();
    void image_from_results();

    void layout_data();
    void layout();

    void grab_data();
    void grab();
    void failed_grab_data();
    void failed_grab();
    void active_window();
    void version();

private:
    void set_script(const QString& mode, const QString& screens);
    QJsonArray calls();

    testing::FakeBusService fake_;
};

void TestCaptureKWin::initTestCase() {
    const QString problem =
        fake_.start(QLatin1String(kBusName), QStringLiteral("fake_kwin_screenshot.py"), QLatin1String(kKWinService));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestCaptureKWin::cleanupTestCase() { fake_.stop(); }

void TestCaptureKWin::set_script(const QString& mode, const QString& screens) {
    const QDBusMessage reply =
        fake_.control(QStringLiteral("org.folvane.test.FakeKWin"), QStringLiteral("SetScript"), {mode, screens});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
}

QJsonArray TestCaptureKWin::calls() {
    const QDBusMessage reply = fake_.control(QStringLiteral("org.folvane.test.FakeKWin"), QStringLiteral("Calls"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return QJsonDocument::fromJson(reply.arguments().constFirst().toString().toUtf8()).array();
}

void TestCaptureKWin::image_from_results_data() {
    QTest::addColumn<QVariantMap>("results");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("error");  // a part of the error; empty: the image is read

    // 3x2 pixels.
    QTest::newRow("ARGB32, tight") << raw_results(3, 2, 12, QImage::Format_ARGB32) << 24 << QString();
    QTest::newRow("premultiplied, padded lines")
        << raw_results(3, 2, 16, QImage::Format_ARGB32_Premultiplied) << 32 << QString();
    QTest::newRow("the last line's padding missing")
        << raw_results(3, 2, 16, QImage::Format_RGB32) << 28 << QStringLiteral("wrote 28 bytes");
    QTest::newRow("too few bytes") << raw_results(3, 2, 12, QImage::Format_ARGB32) << 23
                                   << QStringLiteral("wrote 23 bytes");
    QTest::newRow("stride shorter than a line")
        << raw_results(3, 2, 8, QImage::Format_ARGB32) << 24 << QStringLiteral("stride of 8");
    QTest::newRow("16 bits per pixel") << raw_results(3, 2, 12, QImage::Format_RGB16) << 24
                                       << QStringLiteral("not 32 bits");
    QTest::newRow("no size") << raw_results(0, 2, 12, QImage::Format_ARGB32) << 24 << QStringLiteral("0x2");
    QVariantMap png = raw_results(3, 2, 12, QImage::Format_ARGB32);
    png[QStringLiteral("type")] = QStringLiteral("png");
    QTest::newRow("a PNG") << png << 24 << QStringLiteral("\"png\"");
    QTest::newRow("no answer at all") << QVariantMap() << 0 << QStringLiteral("type \"\"");
}

void TestCaptureKWin::image_from_results() {
    QFETCH(QVariantMap, results);
    QFETCH(int, bytes);
    QFETCH(QString, error);

    const int stride = results.value(QStringLiteral("stride")).toInt();
    QByteArray data(bytes, '\0');
    // Pixel (x, y) = 0xff<x><y>00 in B G R A order; padding bytes are 0x55.
    for (int i = 0; i < bytes; ++i) {
        const int y = stride ? i / stride : 0, x = stride ? (i % stride) / 4 : 0;
        const int channel = stride ? (i % stride) % 4 : 0;
        const bool padding = stride && (i % stride) >= 12;
        data[i] = char(padding ? 0x55 : channel == 0 ? 0 : channel == 1 ? y : channel == 2 ? x : 0xff);
    }
    QString why;
    const QImage image = image_from_kwin_results(results, data, &why);
    if (!error.isEmpty()) {
        QVERIFY(image.isNull());
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(!image.isNull(), qPrintable(why));
    QCOMPARE(image.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            QCOMPARE(image.pixel(x, y), qRgb(x, y, 0));
    }
}

void TestCaptureKWin::layout_data() {
    QTest::addColumn<QVector<QRect>>("logical");
    QTest::addColumn<QVector<QSize>>("physical");
    QTest::addColumn<QVector<QRect>>("placed");

    QTest::newRow("one screen at scale 2")
        << QVector<QRect>{{0, 0, 960, 540}} << QVector<QSize>{{1920, 1080}} << QVector<QRect>{{0, 0, 1920, 1080}};
    QTest::newRow("side by side, scales 1 and 2")
        << QVector<QRect>{{0, 0, 1920, 1080}, {1920, 0, 640, 360}} << QVector<QSize>{{1920, 1080}, {1280, 720}}
        << QVector<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
    QTest::newRow("side by side, scales 2 and 1")
        << QVector<QRect>{{0, 0, 640, 360}, {640, 0, 1920, 1080}} << QVector<QSize>{{1280, 720}, {1920, 1080}}
        << QVector<QRect>{{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
    QTest::newRow("stacked, scale 2 below")
        << QVector<QRect>{{0, 0, 1920, 1080}, {0, 1080, 640, 360}} << QVector<QSize>{{1920, 1080}, {1280, 720}}
        << QVector<QRect>{{0, 0, 1920, 1080}, {0, 1080, 1280, 720}};
    QTest::newRow("left of the origin, scale 1.5")
        << QVector<QRect>{{-1280, 0, 1280, 720}, {0, 0, 1920, 1080}} << QVector<QSize>{{1920, 1080}, {1920, 1080}}
        << QVector<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
}

// The monitors of a composed grab: each screen at its own pixels, touching its neighbours.
void TestCaptureKWin::layout() {
    QFETCH(QVector<QRect>, logical);
    QFETCH(QVector<QSize>, physical);
    QFETCH(QVector<QRect>, placed);
    QVector<KWinScreenImage> screens;
    for (int i = 0; i < logical.size(); ++i) {
        QImage image(physical[i], QImage::Format_ARGB32);
        image.fill(qRgb(10 * i, 20, 30));
        screens.push_back({QString::number(i), logical[i], image});
    }
    const DesktopGrab grab = compose_kwin_screens(screens);
    QVERIFY2(grab.ok(), qPrintable(grab.error));
    QVector<QRect> got;
    for (const MonitorRect& m : grab.monitors) {
        got.push_back(m.rect);
        QCOMPARE(grab.image.pixel(m.rect.bottomRight()), qRgb(10 * m.name.toInt(), 20, 30));
    }
    QCOMPARE(got, placed);
}

void TestCaptureKWin::grab_data() {
    QTest::addColumn<QString>("mode");
    // KWin may write the image before it answers (a client that reads only after the answer then
    // waits forever) or after.
    QTest::newRow("image before answer") << QStringLiteral("write-first");
    QTest::newRow("answer before image") << QStringLiteral("answer-first");
}

void TestCaptureKWin::grab() {
    QFETCH(QString, mode);
    // A 300x200 screen at scale 1 and a 200x100 one at scale 2 to its right: more than a pipe
    // holds per screen.
    set_script(mode, QStringLiteral("left:300x200;right:200x100"));
    KWinCaptureBackend backend(fake_bus(), [] {
        return QVector<ScreenPlacement>{{QStringLiteral("left"), QRect(0, 0, 300, 200), 1},
                                        {QStringLiteral("right"), QRect(300, 0, 100, 50), 2}};
    });
    const DesktopGrab grab = backend.grab();
    QVERIFY2(grab.ok(), qPrintable(grab.error));
    QCOMPARE(grab.image.size(), QSize(500, 200));
    QCOMPARE(grab.image.format(), QImage::Format_RGB32);
    QCOMPARE(grab.image.devicePixelRatio(), 1.0);
    QCOMPARE(grab.monitors, (QVector<MonitorRect>{{QStringLiteral("left"), QRect(0, 0, 300, 200)},
                                                  {QStringLiteral("right"), QRect(300, 0, 200, 100)}}));
    for (const QPoint p : {QPoint(0, 0), QPoint(299, 199), QPoint(123, 45)})
        QCOMPARE(grab.image.pixel(p), fake_pixel(0, p.x(), p.y()));
    for (const QPoint p : {QPoint(0, 0), QPoint(199, 99), QPoint(77, 33)})
        QCOMPARE(grab.image.pixel(p + QPoint(300, 0)), fake_pixel(1, p.x(), p.y()));
    QCOMPARE(grab.image.pixel(400, 150), qRgb(0, 0, 0));  // below the right screen

    const QJsonArray asked = calls();
    QCOMPARE(asked.size(), 2);
    for (const QJsonValue& call : asked) {
        QCOMPARE(call[QStringLiteral("method")].toString(), QStringLiteral("CaptureScreen"));
        QCOMPARE(call[QStringLiteral("options")][QStringLiteral("native-resolution")].toBool(), true);
        QCOMPARE(call[QStringLiteral("options")][QStringLiteral("include-cursor")].toBool(false), false);
    }
}

void TestCaptureKWin::failed_grab_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("error");
    QTest::newRow("refused") << QStringLiteral("refuse")
                             << QStringLiteral("X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2");
    QTest::newRow("image cut short") << QStringLiteral("short") << QStringLiteral("wrote 121600 bytes");
    QTest::newRow("a PNG") << QStringLiteral("png") << QStringLiteral("\"png\"");
}

void TestCaptureKWin::failed_grab() {
    QFETCH(QString, mode);
    QFETCH(QString, error);
    set_script(mode, QStringLiteral("only:300x200"));
    KWinCaptureBackend backend(fake_bus(), [] {
        return QVector<ScreenPlacement>{{QStringLiteral("only"), QRect(0, 0, 300, 200), 1}};
    });
    const DesktopGrab grab = backend.grab();
    QVERIFY(!grab.ok());
    QVERIFY2(grab.error.startsWith(QLatin1String("KWin ScreenShot2: ")), qPrintable(grab.error));
    QVERIFY2(grab.error.contains(error), qPrintable(grab.error));
}

void TestCaptureKWin::active_window() {
    set_script(QStringLiteral("write-first"), QStringLiteral("window:320x240"));
    KWinCaptureBackend backend(fake_bus(), [] { return QVector<ScreenPlacement>{}; });
    const DesktopGrab grab = backend.grab_active_window();
    QVERIFY2(grab.ok(), qPrintable(grab.error));
    QCOMPARE(grab.image.size(), QSize(320, 240));
    QCOMPARE(grab.image.pixel(319, 239), fake_pixel(0, 319, 239));
    QCOMPARE(grab.monitors.size(), 1);
    QCOMPARE(grab.monitors.constFirst().rect, QRect(0, 0, 320, 240));
    const QJsonArray asked = calls();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0][QStringLiteral("method")].toString(), QStringLiteral("CaptureActiveWindow"));
    QCOMPARE(asked[0][QStringLiteral("options")][QStringLiteral("include-decoration")].toBool(), true);
}

void TestCaptureKWin::version() {
    QCOMPARE(kwin_screenshot_version(fake_bus()), 4u);
    // A bus where nothing owns org.kde.KWin: the session's own bus of this test.
    QCOMPARE(kwin_screenshot_version(QDBusConnection::sessionBus()), 0u);
}

QTEST_GUILESS_MAIN(TestCaptureKWin)
#include "test_capture_kwin.moc"
