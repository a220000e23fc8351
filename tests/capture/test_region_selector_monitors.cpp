// The region selector on a real desktop of two monitors (run-test --monitors --desktop: Xvfb
// 2880x1024 split into A 1600x900+0+0 and B 1280x1024+1600+0, openbox, a trayer dock at the top
// of A), driven by the real pointer and keyboard through xdotool, under each scaling this
// program meets (run once per QT_SCALE_FACTOR / QT_SCREEN_SCALE_FACTORS setting).  The cut-outs
// are compared with the root window as another client reads it.

#include <QDialog>
#include <QProcess>
#include <QtTest>

#include "capture/capture.h"
#include "capture/region_selector.h"
#include "selector_test_support.h"
#include "x11_desktop.h"

using namespace folvane;
using namespace folvane::testing;

namespace {

const QSize kRoot(2880, 1024);
// A point of the trayer dock (top-left 300x40 of monitor A) and one of monitor B.
const QPoint kOnDock(150, 20);
const QPoint kOnB(2200, 600);

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString n(int v) { return QString::number(v); }

// The root as another client sees it, with what no monitor shows black (as in a grab).
QImage seen_root() { return test::seen_on_monitors_a_b(test::import_root()); }

// Black at alpha 100 over `c`, as the overlay dims.
bool is_dimmed(QRgb shown, QRgb c) {
    const auto near = [](int got, int under) { return qAbs(got - under * 155 / 255.0) <= 1.5; };
    return near(qRed(shown), qRed(c)) && near(qGreen(shown), qGreen(c)) && near(qBlue(shown), qBlue(c));
}

// Shows a selector on a fresh grab and waits until both monitors and the dock show it dimmed.
struct Shown {
    QImage reference;  // the root before the overlay came
    std::unique_ptr<RegionSelector> selector;
    std::unique_ptr<Outcome> outcome;
};

}  // namespace

class TestRegionSelectorMonitors : public QObject {
    Q_OBJECT

    Shown show_selector() {
        Shown s;
        s.reference = seen_root();
        const DesktopGrab grab = grab_desktop();
        if (!grab.ok())
            return s;
        s.selector = std::make_unique<RegionSelector>(grab);
        s.outcome = std::make_unique<Outcome>(s.selector.get());
        s.selector->show();
        return s;
    }

    // Whether the X server shows the overlays: the dock and monitor B dimmed.
    static bool overlays_on_screen(const QImage& reference) {
        const QImage now = test::import_root();
        return !now.isNull() && is_dimmed(now.pixel(kOnDock), reference.pixel(kOnDock)) &&
               is_dimmed(now.pixel(kOnB), reference.pixel(kOnB));
    }

private slots:
    void initTestCase() {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(test::show_on_root(test::pattern_picture(kRoot)), QString());
    }

    void cleanup() { xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); }

    // A drag with the real pointer between two root positions selects the cells under both, and
    // the cut-out holds exactly the root's pixels there; both overlays show the desktop dimmed,
    // the dock included.
    void drag_selects_the_pixels_under_it_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::newRow("on A") << QPoint(100, 200) << QPoint(500, 450);
        QTest::newRow("on B") << QPoint(1700, 100) << QPoint(2500, 900);
        QTest::newRow("across the boundary") << QPoint(1400, 300) << QPoint(1900, 700);
        QTest::newRow("across, reversed") << QPoint(1900, 700) << QPoint(1400, 300);
        QTest::newRow("corner to corner") << QPoint(0, 0) << QPoint(2879, 1023);
        QTest::newRow("the dock") << QPoint(10, 5) << QPoint(290, 35);
        QTest::newRow("right edge of B") << QPoint(2879, 1023) << QPoint(2700, 800);
    }
    void drag_selects_the_pixels_under_it() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        Shown s = show_selector();
        QVERIFY(s.selector);
        QTRY_VERIFY_WITH_TIMEOUT(overlays_on_screen(s.reference), 10000);

        QVERIFY(xdotool({"mousemove", n(from.x()), n(from.y()), "mousedown", "1", "mousemove",
                         n((from.x() + to.x()) / 2), n((from.y() + to.y()) / 2), "mousemove", n(to.x()), n(to.y())}));
        const QRect exact = QRect(from, to).normalized();
        // Each edge within one logical unit (at most 2 pixels here) of the pointer's positions:
        // Qt hands over logical positions, so a scaled screen cannot say more.
        const auto near = [&exact](const QRect& r) {
            return qAbs(r.left() - exact.left()) <= 2 && qAbs(r.top() - exact.top()) <= 2 &&
                   qAbs(r.right() - exact.right()) <= 2 && qAbs(r.bottom() - exact.bottom()) <= 2;
        };
        const auto text = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QTRY_VERIFY2(near(s.selector->selection()), qPrintable(text(s.selector->selection())));
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_COMPARE(s.outcome->selected.size(), 1);
        QCOMPARE(s.outcome->cancelled, 0);
        QTRY_VERIFY(!s.selector->is_visible());

        const QRect r = s.selector->selection();
        QVERIFY2(near(r), qPrintable(text(r)));
        const QImage cut = s.outcome->selected[0].toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(first_difference(cut, s.reference.copy(r)), QString());
    }

    // Escape cancels every overlay, wherever the pointer is.
    void escape_cancels_on_either_monitor_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::newRow("on A") << QPoint(800, 400);
        QTest::newRow("on B") << kOnB;
    }
    void escape_cancels_on_either_monitor() {
        QFETCH(QPoint, pointer);
        Shown s = show_selector();
        QVERIFY(s.selector);
        QTRY_VERIFY_WITH_TIMEOUT(overlays_on_screen(s.reference), 10000);
        QVERIFY(xdotool({"mousemove", n(pointer.x()), n(pointer.y()), "key", "Escape"}));
        QTRY_COMPARE(s.outcome->cancelled, 1);
        QTRY_VERIFY(!s.selector->is_visible());
        QCOMPARE(s.outcome->selected.size(), 0);
    }

    // With an application-modal dialog open the overlays still take the drag and the Escape; the
    // dialog stays open and usable afterwards.
    void overlays_work_over_a_modal_dialog() {
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.resize(300, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        Shown s = show_selector();
        QVERIFY(s.selector);
        QTRY_VERIFY_WITH_TIMEOUT(overlays_on_screen(s.reference), 10000);
        QVERIFY(xdotool({"mousemove", "1700", "200", "mousedown", "1", "mousemove", "1800", "300", "mouseup", "1"}));
        QTRY_COMPARE(s.outcome->selected.size(), 1);
        QTRY_VERIFY(!s.selector->is_visible());
        QVERIFY(dialog.isVisible());

        Shown again = show_selector();
        QVERIFY(again.selector);
        QTRY_VERIFY_WITH_TIMEOUT(overlays_on_screen(again.reference), 10000);
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_COMPARE(again.outcome->cancelled, 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QVERIFY(!QGuiApplication::modalWindow() || QGuiApplication::modalWindow() == dialog.windowHandle());
    }
};

QTEST_MAIN(TestRegionSelectorMonitors)
#include "test_region_selector_monitors.moc"
