// The parts that need no screen: the test backend's layouts and picture, the lifetime of kept
// memory, owned copies, the hand-over to a fallback, the layout used where the platform reports
// no physical rectangles, and the loader off X11.
#include "capture/capture_backend.h"
#include "capture/capture_backend_qt.h"
#include "capture/capture_backend_test.h"

#include <QGuiApplication>
#include <QtTest>

#include <functional>

using namespace folvane;

namespace {

// A backend whose grabs come from a list of functions, the last one repeating.
class ScriptedBackend final : public CaptureBackend {
public:
    ScriptedBackend(QString name, QVector<std::function<DesktopGrab()>> steps)
        : name_(std::move(name)), steps_(std::move(steps)) {}
    QString name() const override { return name_; }
    DesktopGrab grab() override {
        const std::function<DesktopGrab()>& step = steps_[std::min(next_, steps_.size() - 1)];
        ++next_;
        return step();
    }

private:
    QString name_;
    QVector<std::function<DesktopGrab()>> steps_;
    qsizetype next_ = 0;
};

DesktopGrab failed(const QString& why) {
    DesktopGrab grab;
    grab.error = why;
    return grab;
}

// Every pixel of the image against the test picture on `monitors`, black elsewhere.
QString check_test_picture(const QImage& image, const QVector<QRect>& monitors) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool covered =
                std::any_of(monitors.begin(), monitors.end(), [&](const QRect& r) { return r.contains(x, y); });
            const QRgb want = covered ? test_pattern_pixel(x, y) : qRgb(0, 0, 0);
            if (image.pixel(x, y) != want)
                return QStringLiteral("(%1,%2) is %3, not %4")
                    .arg(x)
                    .arg(y)
                    .arg(image.pixel(x, y), 8, 16)
                    .arg(want, 8, 16);
        }
    }
    return {};
}

}  // namespace

class TestCaptureBackends : public QObject {
    Q_OBJECT
private slots:
    void test_screens_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<QRect>>("screens");  // empty: malformed
        QTest::newRow("unset") << "" << QVector<QRect>{{0, 0, 1280, 800}};
        QTest::newRow("blank") << "  " << QVector<QRect>{{0, 0, 1280, 800}};
        QTest::newRow("two") << "0,0,1600x900;1600,0,1280x1024"
                             << QVector<QRect>{{0, 0, 1600, 900}, {1600, 0, 1280, 1024}};
        QTest::newRow("spaces") << " 10 , 20 , 30 x 40 ; 0,0,5x5" << QVector<QRect>{{10, 20, 30, 40}, {0, 0, 5, 5}};
        QTest::newRow("up to the limit") << "16000,0,384x16384" << QVector<QRect>{{16000, 0, 384, 16384}};
        QTest::newRow("no size") << "0,0,1600" << QVector<QRect>{};
        QTest::newRow("words") << "a,b,cxd" << QVector<QRect>{};
        QTest::newRow("zero width") << "0,0,0x10" << QVector<QRect>{};
        QTest::newRow("negative") << "-1,0,10x10" << QVector<QRect>{};
        QTest::newRow("too wide") << "0,0,16385x10" << QVector<QRect>{};
        QTest::newRow("past the limit") << "16000,0,1000x10" << QVector<QRect>{};
        QTest::newRow("huge number") << "0,0,99999999999x10" << QVector<QRect>{};
        QTest::newRow("empty entry") << "0,0,10x10;" << QVector<QRect>{};
    }
    void test_screens() {
        QFETCH(QString, text);
        QFETCH(QVector<QRect>, screens);
        QString error;
        const auto parsed = parse_test_screens(text, &error);
        QCOMPARE(parsed.has_value(), !screens.isEmpty());
        if (parsed)
            QCOMPARE(*parsed, screens);
        else
            QVERIFY(!error.isEmpty());

        // The backend turns a malformed layout into failed grabs that name the variable.
        qputenv(kTestScreensEnv, text.toUtf8());
        TestCaptureBackend backend;
        const DesktopGrab grab = backend.grab();
        qunsetenv(kTestScreensEnv);
        QCOMPARE(grab.ok(), !screens.isEmpty());
        if (!grab.ok())
            QVERIFY2(grab.error.contains(QLatin1String(kTestScreensEnv)), qPrintable(grab.error));
    }

    void test_picture_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("desktop");
        QTest::newRow("one") << "0,0,64x48" << QSize(64, 48);
        QTest::newRow("side by side, unequal heights") << "0,0,40x30;40,0,32x50" << QSize(72, 50);
        QTest::newRow("offset, leaving a black margin") << "20,10,30x30" << QSize(50, 40);
        QTest::newRow("overlapping") << "0,0,30x30;20,20,30x30" << QSize(50, 50);
        // Past 256 pixels the pattern's high bits are used.
        QTest::newRow("wide") << "0,0,300x2;300,0,300x270" << QSize(600, 270);
    }
    void test_picture() {
        QFETCH(QString, text);
        QFETCH(QSize, desktop);
        TestCaptureBackend backend(text);
        const DesktopGrab grab = backend.grab();
        QVERIFY2(grab.ok(), qPrintable(grab.error));
        QCOMPARE(grab.image.size(), desktop);
        QCOMPARE(grab.image.format(), QImage::Format_RGB32);
        QCOMPARE(grab.image.devicePixelRatio(), 1.0);
        QVector<QRect> rects;
        for (qsizetype i = 0; i < grab.monitors.size(); ++i) {
            QCOMPARE(grab.monitors[i].name, QStringLiteral("test-%1").arg(i + 1));
            rects.push_back(grab.monitors[i].rect);
        }
        QCOMPARE(rects, *parse_test_screens(text, nullptr));
        const QString wrong = check_test_picture(grab.image, rects);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // An image kept past the next grab shows the stale colour instead of passing by luck, while an
    // owned copy, the new grab, and an image the caller let go of in time are all intact.
    void kept_memory_lifetime() {
        const QString layout = QStringLiteral("0,0,40x30;40,0,20x20");
        const QVector<QRect> rects = *parse_test_screens(layout, nullptr);
        auto backend = std::make_unique<TestCaptureBackend>(layout);
        const DesktopGrab first = backend->grab();
        QVERIFY(first.kept_memory);
        const QImage owned = first.owned_image();
        QVERIFY(owned.constBits() != first.image.constBits());

        const DesktopGrab second = backend->grab();
        QVERIFY(second.image.constBits() != first.image.constBits());
        QCOMPARE(first.image.pixel(5, 5), kTestStaleColour);
        QCOMPARE(first.image.pixel(59, 19), kTestStaleColour);
        QVERIFY(check_test_picture(second.image, rects).isEmpty());
        QVERIFY(check_test_picture(owned, rects).isEmpty());

        // The backend is gone: its last image stays readable memory, painted stale.
        backend.reset();
        QCOMPARE(second.image.pixel(5, 5), kTestStaleColour);
        QVERIFY(check_test_picture(owned, rects).isEmpty());
    }

    // owned_image() copies kept memory (through huge pages when large) and leaves owned images
    // alone; the copy is an ordinary image that can be painted on.
    void owned_image_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("small: plain copy") << "0,0,100x80";
        QTest::newRow("large: huge-page copy") << "0,0,2000x1200";
    }
    void owned_image() {
        QFETCH(QString, layout);
        TestCaptureBackend backend(layout);
        QImage owned;
        {
            const DesktopGrab grab = backend.grab();
            owned = grab.owned_image();
            QCOMPARE(owned.size(), grab.image.size());
            QCOMPARE(owned.format(), grab.image.format());
            QCOMPARE(owned.bytesPerLine(), grab.image.bytesPerLine());
            QVERIFY(owned.constBits() != grab.image.constBits());
        }
        backend.grab();
        const QRect all(QPoint(0, 0), owned.size());
        QVERIFY(check_test_picture(owned, {all}).isEmpty());
        const uchar* before = owned.constBits();
        owned.setPixel(3, 4, qRgb(1, 2, 3));  // the only reference: written in place
        QCOMPARE(owned.constBits(), before);
        QCOMPARE(owned.pixel(3, 4), qRgb(1, 2, 3));
        QCOMPARE(owned.pixel(owned.width() - 1, owned.height() - 1),
                 test_pattern_pixel(owned.width() - 1, owned.height() - 1));

        DesktopGrab plain;
        plain.image = QImage(8, 8, QImage::Format_RGB32);
        QCOMPARE(plain.owned_image().constBits(), plain.image.constBits());
    }

    // The first failure hands over for good, is logged once per process, and leaves images
    // from the first backend valid.
    void fallback_hands_over_once() {
        auto first = std::make_unique<TestCaptureBackend>(QStringLiteral("0,0,16x16"));
        TestCaptureBackend* source = first.get();
        bool fallback_made = false;
        FallbackCaptureBackend backend(
            std::make_unique<ScriptedBackend>(
                QStringLiteral("fast"), QVector<std::function<DesktopGrab()>>{[source] { return source->grab(); },
                                                                              [] { return failed("server gone"); }}),
            [&] {
                fallback_made = true;
                return std::make_unique<TestCaptureBackend>(QStringLiteral("0,0,8x8"));
            });
        QCOMPARE(backend.name(), QStringLiteral("fast"));
        const DesktopGrab fast = backend.grab();
        QVERIFY(fast.ok());
        QVERIFY(!fallback_made);

        // The log names the backend taking over (here the test backend, not Qt's grab).
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("^Grabbing the screen through the test backend: fast failed: server gone$"));
        const DesktopGrab slow = backend.grab();
        QVERIFY2(slow.ok(), qPrintable(slow.error));
        QCOMPARE(slow.image.size(), QSize(8, 8));
        QVERIFY(fallback_made);
        QCOMPARE(backend.name(), QStringLiteral("test"));
        first.reset();
        QCOMPARE(fast.image.pixel(1, 1), kTestStaleColour);  // mapped, stale, no use-after-free

        // A failing fallback is returned as it is; another hand-over in this process logs nothing.
        QTest::failOnWarning(QRegularExpression("."));
        FallbackCaptureBackend both_fail(std::make_unique<TestCaptureBackend>(QStringLiteral("bad")),
                                         [] { return std::make_unique<TestCaptureBackend>(QStringLiteral("worse")); });
        const DesktopGrab none = both_fail.grab();
        QVERIFY(!none.ok());
        QVERIFY2(none.error.contains(QLatin1String("worse")), qPrintable(none.error));
        QVERIFY(!both_fail.grab().ok());
    }

    void place_by_largest_ratio_data() {
        QTest::addColumn<QVector<QRect>>("logical");
        QTest::addColumn<QVector<qreal>>("ratios");
        QTest::addColumn<QVector<QRect>>("physical");
        QTest::newRow("one, unscaled") << QVector<QRect>{{0, 0, 1280, 800}} << QVector<qreal>{1}
                                       << QVector<QRect>{{0, 0, 1280, 800}};
        QTest::newRow("two at 2 and 1: both scaled by 2")
            << QVector<QRect>{{0, 0, 800, 450}, {800, 0, 1280, 1024}} << QVector<qreal>{2, 1}
            << QVector<QRect>{{0, 0, 1600, 900}, {1600, 0, 2560, 2048}};
        QTest::newRow("negative origin moves to 0,0")
            << QVector<QRect>{{-1280, 0, 1280, 800}, {0, -100, 1920, 1080}} << QVector<qreal>{1, 1}
            << QVector<QRect>{{0, 100, 1280, 800}, {1280, 0, 1920, 1080}};
        QTest::newRow("1.5 truncates") << QVector<QRect>{{0, 0, 1067, 601}} << QVector<qreal>{1.5}
                                       << QVector<QRect>{{0, 0, 1600, 901}};
    }
    void place_by_largest_ratio() {
        QFETCH(QVector<QRect>, logical);
        QFETCH(QVector<qreal>, ratios);
        QFETCH(QVector<QRect>, physical);
        QCOMPARE(folvane::place_by_largest_ratio(logical, ratios), physical);
    }

    // Off X11 the loader has no MIT-SHM to try; a forced backend is taken as asked.
    void loader_off_x11_data() {
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("warns");
        QTest::newRow("automatic") << QByteArray() << "qt" << false;
        QTest::newRow("test") << QByteArray("test") << "test" << false;
        QTest::newRow("qt") << QByteArray("qt") << "qt" << false;
        QTest::newRow("x11shm, forced anyway") << QByteArray("x11shm") << "x11shm" << false;
        QTest::newRow("portal") << QByteArray("portal") << "portal" << false;
        QTest::newRow("unknown") << QByteArray("vnc") << "qt" << true;
    }
    void loader_off_x11() {
        QFETCH(QByteArray, forced);
        QFETCH(QString, name);
        QFETCH(bool, warns);
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        qputenv(kCaptureBackendEnv, forced);
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Ignoring FOLVANE_CAPTURE_BACKEND=vnc"));
        const std::unique_ptr<CaptureBackend> backend = make_capture_backend();
        qunsetenv(kCaptureBackendEnv);
        QCOMPARE(backend->name(), name);
    }

    // A Wayland session is known by its environment too: a program that Qt runs through XWayland
    // would grab only XWayland's own windows, so the portal is used there as well.
    void wayland_session_picks_the_portal_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<QString>("name");
        QTest::newRow("WAYLAND_DISPLAY") << QByteArray("WAYLAND_DISPLAY") << QByteArray("wayland-0") << QByteArray()
                                         << "portal";
        QTest::newRow("XDG_SESSION_TYPE")
            << QByteArray("XDG_SESSION_TYPE") << QByteArray("wayland") << QByteArray() << "portal";
        QTest::newRow("an X11 session") << QByteArray("XDG_SESSION_TYPE") << QByteArray("x11") << QByteArray() << "qt";
        QTest::newRow("forced qt wins") << QByteArray("WAYLAND_DISPLAY") << QByteArray("wayland-0") << QByteArray("qt")
                                        << "qt";
    }
    void wayland_session_picks_the_portal() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, forced);
        QFETCH(QString, name);
        qputenv(variable.constData(), value);
        if (!forced.isEmpty())
            qputenv(kCaptureBackendEnv, forced);
        const std::unique_ptr<CaptureBackend> backend = make_capture_backend();
        const bool portal = uses_screenshot_portal();
        qunsetenv(variable.constData());
        qunsetenv(kCaptureBackendEnv);
        QCOMPARE(backend->name(), name);
        QCOMPARE(portal, name == QLatin1String("portal"));
    }

    // Qt's grab on the offscreen platform: one screen, in physical pixels, owned memory.
    void qt_grab_offscreen() {
        QtCaptureBackend backend;
        const DesktopGrab grab = backend.grab();
        QVERIFY2(grab.ok(), qPrintable(grab.error));
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(grab.image.size(), screen->geometry().size() * screen->devicePixelRatio());
        QCOMPARE(grab.monitors.size(), 1);
        QCOMPARE(grab.monitors[0].rect, QRect(QPoint(0, 0), grab.image.size()));
        QVERIFY(!grab.kept_memory);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestCaptureBackends test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_capture_backends.moc"
