// The portal clients against the real xdg-desktop-portal on headless sway (run inside
// harness/wayland-session --outputs "1920x1080;1280x720@2"): a known picture fills every output
// and the Screenshot portal must give it back, screen by screen where Qt places the screens; the
// desktop offers no GlobalShortcuts; and the harness's virtual pointer drags where it is told.
#include "capture/capture_backend_portal.h"
#include "platform/global_shortcuts_portal.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace folvane;
using namespace std::chrono_literals;

namespace {

// The picture on screen `index` at device pixel (x, y); unique below 2048 each way.
QRgb screen_pattern(int index, int x, int y) {
    return qRgb(x & 0xff, y & 0xff, (index & 3) << 6 | (x >> 8 & 7) << 3 | (y >> 8 & 7));
}

// A frameless window that fills one screen with its pattern, in device pixels, and notes where
// the left button went down and up.
class PatternWindow : public QRasterWindow {
public:
    PatternWindow(QScreen* screen, int index) : index_(index) {
        setScreen(screen);
        setFlag(Qt::FramelessWindowHint);
        setTitle(QStringLiteral("pattern-") + screen->name());
        setGeometry(screen->geometry());
    }

    // The window at its screen's size and painted at that size.
    bool covers_screen() const { return painted_size_ == screen()->geometry().size() && isExposed(); }
    QImage picture() const {
        const QSize device = size() * devicePixelRatio();
        QImage image(device, QImage::Format_RGB32);
        for (int y = 0; y < device.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < device.width(); ++x)
                line[x] = screen_pattern(index_, x, y);
        }
        return image;
    }

    QPoint pressed_at, released_at;  // global, logical; (-1,-1) until it happens

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image = picture();
        image.setDevicePixelRatio(devicePixelRatio());
        QPainter painter(this);
        painter.drawImage(0, 0, image);
        painted_size_ = size();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            pressed_at = event->globalPosition().toPoint();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            released_at = event->globalPosition().toPoint();
    }

private:
    int index_;
    QSize painted_size_;
};

// The pixel where `monitor` shows device pixel (x, y) of a window whose picture is `device`
// large, as the compositor enlarges lower-scale outputs (nearest neighbour).
QPoint desktop_point(const MonitorRect& monitor, QSize device, int x, int y) {
    return monitor.rect.topLeft() +
           QPoint(x * monitor.rect.width() / device.width(), y * monitor.rect.height() / device.height());
}

}  // namespace

class TestPortalSway : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void screenshot_portal_is_offered();
    void grab_shows_every_screen();
    void no_global_shortcuts_on_sway();
    void drag_data();
    void drag();

private:
    // The portal's grab once the outputs show the windows (the compositor draws a frame or two
    // after the windows are painted): grabs until each screen's first pixel is its pattern's.
    DesktopGrab grab_when_shown();
    void reset_pointer_notes();

    std::vector<std::unique_ptr<PatternWindow>> windows_;
};

void TestPortalSway::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    const QList<QScreen*> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);  // as the test's session is started
    for (int i = 0; i < screens.size(); ++i) {
        windows_.push_back(std::make_unique<PatternWindow>(screens[i], i));
        windows_.back()->showFullScreen();
    }
    for (const auto& window : windows_)
        QTRY_VERIFY2_WITH_TIMEOUT(window->covers_screen(), qPrintable(window->title() + " does not cover its screen"),
                                  20000);
}

void TestPortalSway::cleanupTestCase() { windows_.clear(); }

DesktopGrab TestPortalSway::grab_when_shown() {
    PortalCaptureBackend backend;
    DesktopGrab grab;
    const QDeadlineTimer deadline(60s);
    while (!deadline.hasExpired()) {
        grab = backend.grab();
        if (!grab.ok() || grab.monitors.size() != int(windows_.size()))
            return grab;
        bool shown = true;
        for (size_t i = 0; i < windows_.size(); ++i)
            shown = shown && grab.image.pixel(grab.monitors[i].rect.topLeft()) == screen_pattern(int(i), 0, 0);
        if (shown)
            return grab;
    }
    return grab;
}

void TestPortalSway::screenshot_portal_is_offered() { QVERIFY(screenshot_portal_version() >= 1); }

void TestPortalSway::grab_shows_every_screen() {
    const DesktopGrab grab = grab_when_shown();
    QVERIFY2(grab.ok(), qPrintable(grab.error));

    // HEADLESS-1 1920x1080 at scale 1 and HEADLESS-2 1280x720 at scale 2 (640x360 logical) side
    // by side: the portal's picture is the layout at scale 2.
    QCOMPARE(grab.image.size(), QSize(5120, 2160));
    QCOMPARE(grab.monitors, (QVector<MonitorRect>{{QStringLiteral("HEADLESS-1"), QRect(0, 0, 3840, 2160)},
                                                  {QStringLiteral("HEADLESS-2"), QRect(3840, 0, 1280, 720)}}));
    for (size_t i = 0; i < windows_.size(); ++i) {
        const QImage picture = windows_[i]->picture();
        const MonitorRect& monitor = grab.monitors[int(i)];
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QPoint at = desktop_point(monitor, picture.size(), x, y);
                if (grab.image.pixel(at) != picture.pixel(x, y)) {
                    QFAIL(qPrintable(QStringLiteral("%1: device pixel %2,%3 is #%4 at %5,%6 of the grab, not #%7")
                                         .arg(monitor.name)
                                         .arg(x)
                                         .arg(y)
                                         .arg(grab.image.pixel(at) & 0xffffff, 6, 16, QLatin1Char('0'))
                                         .arg(at.x())
                                         .arg(at.y())
                                         .arg(picture.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'))));
                }
            }
        }
    }
    // The part of the picture below HEADLESS-2 is no screen's.
    QCOMPARE(grab.image.pixel(5119, 2159), qRgb(0, 0, 0));
    // The wlr backend's fixed file is a throwaway in /tmp (the session's own /tmp).
    QVERIFY2(!QFile::exists(QStringLiteral("/tmp/out.png")), "the portal's file stays behind");
}

void TestPortalSway::no_global_shortcuts_on_sway() {
    const GlobalShortcutsSupport support = global_shortcuts_support();
    QVERIFY(!support.available());
    QVERIFY2(support.why.contains(QLatin1String("No such interface")), qPrintable(support.why));
    GlobalShortcutsPortalListener listener(
        {{QStringLiteral("region"), QStringLiteral("Capture a region"), QStringLiteral("Ctrl+Alt+5")}}, nullptr);
    QSignalSpy failed(&listener, &GlobalShortcutsPortalListener::failed);
    listener.start();
    QVERIFY(failed.wait(20000));
    QVERIFY(listener.unavailable());
}

void TestPortalSway::reset_pointer_notes() {
    for (const auto& window : windows_)
        window->pressed_at = window->released_at = QPoint(-1, -1);
}

void TestPortalSway::drag_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::newRow("on the scale 1 output") << 0 << QPoint(100, 200) << QPoint(700, 500);
    QTest::newRow("on the scale 2 output") << 1 << QPoint(2000, 100) << QPoint(2400, 300);
    QTest::newRow("to the far corner") << 0 << QPoint(1500, 900) << QPoint(1919, 1079);
}

void TestPortalSway::drag() {
    QFETCH(int, window);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    reset_pointer_notes();
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy done(&tool, &QProcess::finished);
    tool.start(qEnvironmentVariable("WL_TEST_TOOL"),
               {QStringLiteral("drag"), QString::number(from.x()), QString::number(from.y()), QString::number(to.x()),
                QString::number(to.y())});
    QVERIFY(done.wait(20000));
    QCOMPARE(tool.exitCode(), 0);
    PatternWindow& target = *windows_[window];
    QTRY_COMPARE_WITH_TIMEOUT(target.released_at, to, 5000);
    QCOMPARE(target.pressed_at, from);
}

QTEST_MAIN(TestPortalSway)
#include "test_portal_sway.moc"
