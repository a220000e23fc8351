// Several screens composed into one screenshot image, with synthetic grabs; and the decision
// whether the screen may be recorded, with stand-ins for the CoreGraphics functions.
#include "capture/capture.h"
#include "platform/screen_capture_permission.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace folvane;

namespace {

// A colour unique to each pixel of a grab, so that any shift, blend or smoothing shows.
QRgb pattern(int salt, int x, int y) {
    return qRgb((x * 7 + salt) % 256, (y * 13 + salt * 3) % 256, (x + y + salt) % 256);
}

QPixmap patterned(int salt, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, pattern(salt, x, y));
    return QPixmap::fromImage(image);
}

QPixmap solid(QColor colour, int width, int height) {
    QPixmap p(width, height);
    p.fill(colour);
    return p;
}

// Screen `s` at logical geometry `g` and ratio `r`, with a patterned grab of its pixel size.
ScreenGrab screen(int salt, QRect g, qreal r) {
    return {g, r, patterned(salt, static_cast<int>(g.width() * r), static_cast<int>(g.height() * r))};
}

// Checks that `region` of `image` holds `grab` enlarged `factor` times without smoothing.
bool holds_scaled(const QImage& image, QPoint origin, const QImage& grab, int factor, QString* where) {
    for (int y = 0; y < grab.height() * factor; ++y)
        for (int x = 0; x < grab.width() * factor; ++x)
            if (image.pixel(origin.x() + x, origin.y() + y) != grab.pixel(x / factor, y / factor)) {
                *where = QStringLiteral("(%1,%2)").arg(origin.x() + x).arg(origin.y() + y);
                return false;
            }
    return true;
}

bool all_black(const QImage& image, QRect region, QString* where) {
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0)) {
                *where = QStringLiteral("(%1,%2)").arg(x).arg(y);
                return false;
            }
    return true;
}

int g_preflight_calls = 0;
int g_request_calls = 0;
bool g_preflight_answer = false;
bool g_request_answer = false;
bool fake_preflight() { return ++g_preflight_calls, g_preflight_answer; }
bool fake_request() { return ++g_request_calls, g_request_answer; }

}  // namespace

class TestCaptureCompose : public QObject {
    Q_OBJECT
private slots:
    // A (100x100 @2 at 0,0) and B (200x50 @1 at 100,0): 600x200; A copied pixel for pixel,
    // B enlarged twice without smoothing, black below B.
    void mixed_ratios_two_screens() {
        const ScreenGrab a = screen(1, QRect(0, 0, 100, 100), 2.0);
        const ScreenGrab b = screen(2, QRect(100, 0, 200, 50), 1.0);
        const QPixmap out = composite_screens({a, b});
        QCOMPARE(out.size(), QSize(600, 200));
        QCOMPARE(out.devicePixelRatio(), 1.0);
        const QImage image = out.toImage();
        QString where;
        QVERIFY2(holds_scaled(image, QPoint(0, 0), a.grab.toImage(), 1, &where), qPrintable(where));
        QVERIFY2(holds_scaled(image, QPoint(200, 0), b.grab.toImage(), 2, &where), qPrintable(where));
        QVERIFY2(all_black(image, QRect(200, 100, 400, 100), &where), qPrintable(where));
        QCOMPARE(qAlpha(image.pixel(599, 199)), 255);
    }

    // A screen left of the primary one: positions are measured from the union's left edge.
    void screen_left_of_primary() {
        const ScreenGrab left = screen(3, QRect(-100, 20, 100, 50), 1.0);
        const ScreenGrab primary = screen(4, QRect(0, 0, 200, 100), 1.0);
        const QPixmap out = composite_screens({primary, left});
        QCOMPARE(out.size(), QSize(300, 100));
        const QImage image = out.toImage();
        QString where;
        QVERIFY2(holds_scaled(image, QPoint(0, 20), left.grab.toImage(), 1, &where), qPrintable(where));
        QVERIFY2(holds_scaled(image, QPoint(100, 0), primary.grab.toImage(), 1, &where), qPrintable(where));
        QVERIFY2(all_black(image, QRect(0, 0, 100, 20), &where), qPrintable(where));
        QVERIFY2(all_black(image, QRect(0, 70, 100, 30), &where), qPrintable(where));
    }

    void later_screen_wins_where_they_overlap() {
        const ScreenGrab first{QRect(0, 0, 100, 100), 1.0, solid(Qt::red, 100, 100)};
        const ScreenGrab second{QRect(50, 0, 100, 100), 1.0, solid(Qt::blue, 100, 100)};
        const QImage image = composite_screens({first, second}).toImage();
        QCOMPARE(image.size(), QSize(150, 100));
        QCOMPARE(image.pixel(49, 50), QColor(Qt::red).rgb());
        QCOMPARE(image.pixel(50, 50), QColor(Qt::blue).rgb());
        QCOMPARE(image.pixel(99, 50), QColor(Qt::blue).rgb());
    }

    void failed_grab_leaves_its_rectangle_black() {
        const ScreenGrab good{QRect(0, 0, 40, 40), 1.0, solid(Qt::green, 40, 40)};
        const ScreenGrab failed{QRect(40, 0, 40, 40), 1.0, QPixmap()};
        const QImage image = composite_screens({good, failed}).toImage();
        QCOMPARE(image.size(), QSize(80, 40));
        QCOMPARE(image.pixel(39, 39), QColor(Qt::green).rgb());
        QString where;
        QVERIFY2(all_black(image, QRect(40, 0, 40, 40), &where), qPrintable(where));
    }

    // Fractional ratios: every scaled length is truncated toward zero.
    void truncated_sizes_data() {
        QTest::addColumn<QVector<QRect>>("geometries");
        QTest::addColumn<QVector<double>>("ratios");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("last_target");
        QTest::newRow("1.5 odd sizes") << QVector<QRect>{{0, 0, 101, 51}, {101, 0, 11, 11}} << QVector<double>{1.5, 1.0}
                                       << QSize(168, 76) << QRect(151, 0, 16, 16);
        QTest::newRow("1.25 negative origin") << QVector<QRect>{{-33, -7, 33, 50}, {0, 0, 10, 10}}
                                              << QVector<double>{1.0, 1.25} << QSize(53, 62) << QRect(41, 8, 12, 12);
    }
    void truncated_sizes() {
        QFETCH(QVector<QRect>, geometries);
        QFETCH(QVector<double>, ratios);
        QFETCH(QSize, size);
        QFETCH(QRect, last_target);
        QVector<ScreenGrab> screens;
        for (int i = 0; i < geometries.size(); ++i) {
            const QSize pixels(static_cast<int>(geometries[i].width() * ratios[i]),
                               static_cast<int>(geometries[i].height() * ratios[i]));
            screens.push_back(
                {geometries[i], ratios[i],
                 solid(i + 1 == geometries.size() ? Qt::white : Qt::gray, pixels.width(), pixels.height())});
        }
        const QImage image = composite_screens(screens).toImage();
        QCOMPARE(image.size(), size);
        // The last screen covers exactly its truncated destination rectangle.
        QCOMPARE(image.pixel(last_target.topLeft()), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(last_target.bottomRight()), qRgb(255, 255, 255));
        if (last_target.right() + 1 < image.width())
            QVERIFY(image.pixel(last_target.right() + 1, last_target.top()) != qRgb(255, 255, 255));
        if (last_target.bottom() + 1 < image.height())
            QVERIFY(image.pixel(last_target.left(), last_target.bottom() + 1) != qRgb(255, 255, 255));
    }

    void no_screens_gives_null() {
        QVERIFY(composite_screens({}).isNull());
        QVERIFY(united_geometry({}).isNull());
    }

    // reachable, preflight present, request present, preflight answer, request answer, asking ->
    // result and how often the request function ran.
    void permission_decision_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("has_preflight");
        QTest::addColumn<bool>("has_request");
        QTest::addColumn<bool>("preflight_answer");
        QTest::addColumn<bool>("request_answer");
        QTest::addColumn<bool>("ask");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<int>("requests");
        QTest::newRow("not reachable") << false << true << true << false << false << true << true << 0;
        QTest::newRow("no preflight") << true << false << true << false << false << true << true << 0;
        QTest::newRow("granted") << true << true << true << true << false << true << true << 0;
        QTest::newRow("denied, not asking") << true << true << true << false << true << false << false << 0;
        QTest::newRow("denied, asking, granted") << true << true << true << false << true << true << true << 1;
        QTest::newRow("denied, asking, refused") << true << true << true << false << false << true << false << 1;
        QTest::newRow("denied, no request fn") << true << true << false << false << true << true << false << 0;
    }
    void permission_decision() {
        QFETCH(bool, reachable);
        QFETCH(bool, has_preflight);
        QFETCH(bool, has_request);
        QFETCH(bool, preflight_answer);
        QFETCH(bool, request_answer);
        QFETCH(bool, ask);
        QFETCH(bool, allowed);
        QFETCH(int, requests);
        const ScreenCaptureAccess access{reachable, has_preflight ? fake_preflight : nullptr,
                                         has_request ? fake_request : nullptr};
        g_preflight_answer = preflight_answer;
        g_request_answer = request_answer;
        // Asked twice: a refusal does not stick, every capture asks the system again.
        for (int round = 1; round <= 2; ++round) {
            g_request_calls = 0;
            QCOMPARE(decide_screen_capture_permission(access, ask), allowed);
            QCOMPARE(g_request_calls, requests);
        }
    }

    // Without CoreGraphics (this platform) the grab never waits for a permission.
    void permission_granted_here() {
        QVERIFY(has_screen_capture_permission(false));
        QVERIFY(has_screen_capture_permission(true));
    }
};

QTEST_MAIN(TestCaptureCompose)
#include "test_capture_compose.moc"
