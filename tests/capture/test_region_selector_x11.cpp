// The region selector as a real full-screen window on an X server (Xvfb, 1280 x 800), driven by
// real pointer and key input through xdotool.

#include <QProcess>
#include <QtTest>

#include "capture/capture.h"
#include "capture/region_selector.h"
#include "selector_test_support.h"

using namespace folvane;
using namespace folvane::testing;

namespace {
// Runs xdotool with `args`; true when it succeeded.
bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

class TestRegionSelectorX11 : public QObject {
    Q_OBJECT

    // A screenshot at twice the desktop's resolution, as from a screen at ratio 2.0.
    static QPixmap screenshot() { return pattern_screenshot(virtual_desktop_geometry().size() * 2); }

private slots:
    void initTestCase() {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(virtual_desktop_geometry(), QRect(0, 0, 1280, 800));
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400")}));
    }

    // A test that failed half-way must not leave the button held for the next one.
    void cleanup() { xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); }

    // A drag with the real pointer: the window shows exactly what a full repaint shows while the
    // button is held, and the release hands over the image pixels under the rectangle.
    void real_drag_selects_the_region() {
        RegionSelector s(screenshot());
        Outcome out(&s);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        QCOMPARE(first_overlay(&s)->geometry(), QRect(0, 0, 1280, 800));
        QTRY_COMPARE(first_difference(on_screen(&s), repainted(&s)), QString());

        QVERIFY(xdotool({"mousemove", "100", "120", "mousedown", "1", "mousemove", "250", "200", "mousemove", "600",
                         "500", "mousemove", "400", "300"}));
        QTRY_COMPARE(s.selection(), QRect(200, 240, 602, 362));  // the pointer reached (400, 300)
        QVERIFY(s.selecting());
        QCOMPARE(s.label_text(), QString::fromUtf8("602 × 362"));
        QTRY_COMPARE(first_difference(on_screen(&s), repainted(&s)), QString());

        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_COMPARE(out.selected.size(), 1);
        QCOMPARE(out.cancelled, 0);
        QTRY_VERIFY(!s.is_visible());
        QCOMPARE(cut_mismatch(out.selected[0], QRect(200, 240, 602, 362)), QString());
    }

    void real_escape_during_a_drag_cancels() {
        RegionSelector s(screenshot());
        Outcome out(&s);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        QVERIFY(xdotool({"mousemove", "300", "300", "mousedown", "1", "mousemove", "500", "450"}));
        QTRY_COMPARE(s.selection(), QRect(600, 600, 402, 302));  // the pointer reached (500, 450)
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_COMPARE(out.cancelled, 1);
        QTRY_VERIFY(!s.is_visible());
        QVERIFY(xdotool({"mouseup", "1"}));
        QTest::qWait(200);
        QCOMPARE(out.cancelled, 1);
        QCOMPARE(out.selected.size(), 0);
    }
};

QTEST_MAIN(TestRegionSelectorX11)
#include "test_region_selector_x11.moc"
