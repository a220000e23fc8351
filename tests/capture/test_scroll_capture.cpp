// The scrolling capture's driver against a page kept in memory that scrolls the way windows do:
// late (a few grabs still show the old picture), through a half-way frame (smooth scrolling),
// clamped at the end, sometimes changing under the capture.  What comes out must be the page's
// own rows, exactly, and the run must end for the reason the page gives.
#include "capture/scroll_backend.h"
#include "capture/scroll_capture.h"
#include "capture/scroll_indicator.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace folvane;

Q_DECLARE_METATYPE(folvane::ScrollOutcome::End)

namespace {

// Rows that are all different: the row number in the first two channels.
QImage make_document(int width, int rows, int shade) {
    QImage doc(width, rows, QImage::Format_RGB32);
    for (int y = 0; y < rows; ++y) {
        auto* line = reinterpret_cast<QRgb*>(doc.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(y & 255, (y >> 8) & 255, (x * 7 + shade) & 255);
    }
    return doc;
}

struct PageScript {
    int rows = 400;
    int view = 100;
    int step = 30;
    int lag = 0;               // grabs after a notch that still show the old picture
    bool half_way = false;     // one grab half-way between the old and the new position
    int change_after = 0;      // the page changes with this notch
    int fail_grab_after = -1;  // grabs that work before every grab fails
};

class PageBackend final : public ScrollBackend {
public:
    explicit PageBackend(PageScript s) : s_(s), doc_(make_document(40, s.rows, 0)) {}

    QString name() const override { return QStringLiteral("page"); }
    QString scroll_down(QPoint) override {
        ++notches;
        from_ = top_;
        top_ = std::min(top_ + s_.step, s_.rows - s_.view);
        if (notches == s_.change_after)
            doc_ = make_document(40, s_.rows, 99);
        lag_left_ = s_.lag;
        half_left_ = s_.half_way && top_ != from_;
        return {};
    }
    QImage grab(const QRect&, QString* error) override {
        if (s_.fail_grab_after >= 0 && grabs++ >= s_.fail_grab_after) {
            *error = QStringLiteral("the screen went away");
            return {};
        }
        int shown = top_;
        if (lag_left_ > 0) {
            --lag_left_;
            shown = from_;
        } else if (half_left_) {
            half_left_ = false;
            shown = (from_ + top_) / 2;
        }
        return doc_.copy(0, shown, doc_.width(), s_.view);
    }
    bool button_down() override { return button; }

    int notches = 0;
    int grabs = 0;
    bool button = false;

private:
    PageScript s_;
    QImage doc_;
    int top_ = 0;
    int from_ = 0;
    int lag_left_ = 0;
    bool half_left_ = false;
};

ScrollOutcome run_to_end(ScrollCapture& capture) {
    QSignalSpy finished(&capture, &ScrollCapture::finished);
    capture.start();
    if (finished.isEmpty())
        finished.wait(60000);
    return finished.isEmpty() ? ScrollOutcome{} : finished.first().first().value<ScrollOutcome>();
}

}  // namespace

Q_DECLARE_METATYPE(PageScript)

class TestScrollCapture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<ScrollOutcome>(); }

    void ends_for_the_page_reason_data() {
        QTest::addColumn<PageScript>("script");
        QTest::addColumn<int>("limit");
        QTest::addColumn<ScrollOutcome::End>("end");
        QTest::addColumn<int>("height");
        using End = ScrollOutcome::End;
        QTest::newRow("to the end") << PageScript{} << 5000 << End::EndOfContent << 400;
        QTest::newRow("step not dividing the view, last step short")
            << PageScript{.rows = 410, .view = 100, .step = 70} << 5000 << End::EndOfContent << 410;
        // A window that repaints a few grabs late is waited for, not taken as the end.
        QTest::newRow("late repaint") << PageScript{.lag = 4} << 5000 << End::EndOfContent << 400;
        // A half-way frame is not stitched: only the settled picture is.
        QTest::newRow("smooth scrolling") << PageScript{.lag = 1, .half_way = true} << 5000 << End::EndOfContent << 400;
        QTest::newRow("height limit, cut to it") << PageScript{.rows = 3000} << 1000 << End::HeightLimit << 1000;
        // The page changes with the 3rd notch: the frames before it are kept.
        QTest::newRow("content changes") << PageScript{.change_after = 3} << 5000 << End::Mismatch << 100 + 2 * 30;
        QTest::newRow("grab fails midway") << PageScript{.fail_grab_after = 8} << 5000 << End::Failed << -1;
        QTest::newRow("first grab fails") << PageScript{.fail_grab_after = 0} << 5000 << End::Failed << 0;
    }
    void ends_for_the_page_reason() {
        QFETCH(PageScript, script);
        QFETCH(int, limit);
        QFETCH(ScrollOutcome::End, end);
        QFETCH(int, height);
        auto backend = std::make_unique<PageBackend>(script);
        ScrollCapture capture(std::move(backend), QRect(0, 0, 40, script.view), limit);
        const ScrollOutcome outcome = run_to_end(capture);
        QCOMPARE(outcome.end, end);
        QVERIFY(!capture.running());
        if (height == 0) {
            QVERIFY(outcome.image.isNull());
            QVERIFY(!outcome.reason.isEmpty());
            return;
        }
        if (height > 0)
            QCOMPARE(outcome.image.height(), height);
        // Whatever the end, what is kept is the page's own top rows.
        const QImage doc = make_document(40, script.rows, 0);
        QCOMPARE(outcome.image, doc.copy(0, 0, 40, outcome.image.height()));
        QVERIFY(outcome.image.height() >= script.view);
        if (end == ScrollOutcome::End::Mismatch || end == ScrollOutcome::End::Failed)
            QVERIFY(!outcome.reason.isEmpty());
    }

    // stop() (Escape) and a mouse button held down (a click) end the run with what it has.
    void the_user_stops_it_data() {
        QTest::addColumn<bool>("click");
        QTest::newRow("escape") << false;
        QTest::newRow("click") << true;
    }
    void the_user_stops_it() {
        QFETCH(bool, click);
        auto owned = std::make_unique<PageBackend>(PageScript{.rows = 100000, .step = 10});
        PageBackend* page = owned.get();
        ScrollCapture capture(std::move(owned), QRect(0, 0, 40, 100), 200000);
        QSignalSpy finished(&capture, &ScrollCapture::finished);
        QSignalSpy progress(&capture, &ScrollCapture::progress);
        capture.start();
        QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 4, 30000);
        if (click)
            page->button = true;
        else
            capture.stop();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        const auto outcome = finished.first().first().value<ScrollOutcome>();
        QCOMPARE(outcome.end, ScrollOutcome::End::Stopped);
        QVERIFY(outcome.image.height() >= 100 + 3 * 10);
        QCOMPARE(outcome.image, make_document(40, 100000, 0).copy(0, 0, 40, outcome.image.height()));
        // No notch after the end.
        const int notches = page->notches;
        QTest::qWait(3 * ScrollCapture::kPollMs);
        QCOMPARE(page->notches, notches);
    }

    // Where no backend can work, the reason is a sentence for the user, and no backend is made.
    void unavailable_says_why_data() {
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("wayland") << QByteArray("wayland") << "Wayland";
        // The unit tests run without an X server.
        QTest::newRow("no X server") << QByteArray() << "X server";
    }
    void unavailable_says_why() {
        QFETCH(QByteArray, session);
        QFETCH(QString, mentions);
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        if (!session.isEmpty())
            qputenv("XDG_SESSION_TYPE", session);
        QString reason;
        const bool made = make_scroll_backend(&reason) != nullptr;
        const QString told = scroll_backend_unavailable_reason();
        qunsetenv("XDG_SESSION_TYPE");
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        QVERIFY(!made);
        QVERIFY2(reason.contains(mentions), qPrintable(reason));
        QCOMPARE(told.isEmpty(), session.isEmpty());
    }

    // The indicator goes beside the region, never over it, and stays on the screen.
    void indicator_stays_off_the_region_data() {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QRect>("expected");
        const QSize size(200, 50);
        const QRect screen(0, 0, 1280, 800);
        QTest::newRow("room below") << QRect(100, 100, 400, 300) << QRect(QPoint(199, 408), size);
        QTest::newRow("full height: beside") << QRect(100, 0, 400, 800) << QRect(QPoint(508, 374), size);
        QTest::newRow("at the bottom: above") << QRect(300, 500, 400, 300) << QRect(QPoint(399, 442), size);
        QTest::newRow("near the left edge, below, slid right")
            << QRect(0, 100, 100, 300) << QRect(QPoint(0, 408), size);
        QTest::newRow("right of full-width-minus-margin") << QRect(250, 0, 1030, 800) << QRect(QPoint(42, 374), size);
        QTest::newRow("whole screen: no place") << screen << QRect(QPoint(0, 0), size);
    }
    void indicator_stays_off_the_region() {
        QFETCH(QRect, region);
        QFETCH(QRect, expected);
        const QRect screen(0, 0, 1280, 800);
        const QRect placed = scroll_indicator_place(region, QSize(200, 50), screen);
        QCOMPARE(placed, expected);
        QVERIFY(screen.contains(placed));
        if (region != screen)
            QVERIFY(!placed.intersects(region));
    }
};

QTEST_MAIN(TestScrollCapture)
#include "test_scroll_capture.moc"
