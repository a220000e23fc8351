// The editor window on a screen whose available area is 1440 x 875 (an offscreen screen of that
// size, configured before the application starts).

#include "canvas/annotation.h"
#include "canvas/canvas.h"
#include "common/canvas_setup.h"
#include "common/editor_parts.h"
#include "editor/color_picker_popup.h"
#include "editor/color_swatch.h"
#include "editor/editor_window.h"
#include "editor/image_drop.h"
#include "editor/toolbar.h"

#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>

using namespace folvane;

namespace {

// A screenshot with a different colour in each quarter and a grid, so any crop or copy can be told apart.
QPixmap test_image(int w, int h, QColor base = QColor(40, 90, 160)) {
    // Only the top-left and bottom-right quarters are painted over, so `base` stays visible in the
    // other two, and a test that tells windows apart reads it there. Subtracting w / 2 from w
    // gives the second rectangle the extra column of an odd width.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(base);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QColor(200, 60, 60));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(60, 200, 60));
    p.setPen(QColor(250, 250, 250));
    for (int x = 0; x < w; x += 50)
        p.drawLine(x, 0, x, h);
    p.end();
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(1.0);
    return pm;
}

// The label is found by its object name, so the name must stay in step with the toolbar. Its
// percentage is cut, not rounded: 1 / 1.15 is 86.96% and reads 86%.
QString zoom_text(EditorWindow& w) { return toolbar_of(&w)->findChild<QLabel*>("zoom_label")->text(); }

void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // `button` is the one that caused the event and `buttons` those held after it, so a move
    // passes NoButton with LeftButton held, and a release passes no held buttons. sendEvent
    // delivers at once, so the result can be checked on the next line.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left-button drag in widget coordinates, in a few steps.
void drag(QWidget* w, QPointF from, QPointF to) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The moves stop at a quarter, half, three quarters and the full distance, so the last one
    // already lies on `to` before the button is released.
    for (int i = 1; i <= 4; ++i)
        mouse(w, QEvent::MouseMove, from + (to - from) * i / 4.0, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Sends a wheel turn over `pos` of `target`; returns whether the event got through to `target`
// (the window's filter swallows the ones it acts on).
bool wheel(QWidget* target, QPointF pos, QPoint angle, Qt::KeyboardModifiers mods) {
    // Qt runs filters on the application before those on the receiving object, so an event
    // swallowed there never reaches this probe. The probe returns false to let the target handle
    // what it has seen.
    struct Probe : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Wheel)
                seen = true;
            return false;
        }
    } probe;
    target->installEventFilter(&probe);
    // The pixel delta stays empty and only the angle is given, in eighths of a degree: 120 is one
    // notch of a common mouse wheel.
    QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
    target->removeEventFilter(&probe);
    return probe.seen;
}

// Shortcuts and keyboard focus need an active window, so callers must check the result before they
// send keys; it is false if activation times out.
bool show_and_activate(QWidget& w) {
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

void press(QWidget* w, QKeySequence keys) {
    const QKeyCombination k = keys[0];
    QTest::keyClick(w, k.key(), k.keyboardModifiers());
}

QWidget* focused(EditorWindow& w) {
    QWidget* f = QApplication::focusWidget();
    return f ? f : &w;
}

void process_deferred_deletes() {
    // deleteLater() waits for an event loop, and a test function runs outside of one, so plain
    // processEvents() would leave the objects alive. Asking for DeferredDelete by type destroys
    // them now; the second call handles what that sets off.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace

// Each test builds its own windows and shares only the clipboard and the application with the
// others. Windows made with `new` delete themselves when closed, which cleanup() sees to; windows
// on the stack must never be closed, since that would delete them a second time.
class TestEditorWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so a copy check cannot pass on an image left by an
    // earlier one.
    void init() { QGuiApplication::clipboard()->clear(); }

    // Also runs after a failed check, which returns from the test early and leaves its window
    // open. Closing only schedules the deletion, so the pointers in the list stay valid through
    // the loop, and the deletes are then forced before the next test starts.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<EditorWindow*>(w))
                w->close();
        process_deferred_deletes();
    }

    // Slots run in the order of declaration, so this one comes first: if the configured screen was
    // not picked up, the fixed sizes below cannot hold and this failure explains why.
    void screen_is_the_test_laptop() {
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1440, 875));
    }

    void opens_sized_to_the_screen_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("label");
        // The height limits the zoom: 759 / 1800 is 0.4217, so 2880 becomes 1214 after cutting the
        // fraction and the label reads 42%. The window is the canvas plus 20 by 66.
        QTest::newRow("2880 x 1800") << QSize(2880, 1800) << 759.0 / 1800 << QSize(1214, 759) << QSize(1234, 825)
                                     << "42%";
        QTest::newRow("400 x 300") << QSize(400, 300) << 1.0 << QSize(400, 300) << QSize(420, 366) << "100%";
    }
    void opens_sized_to_the_screen() {
        QFETCH(QSize, image);
        QFETCH(double, zoom);
        QFETCH(QSize, canvas);
        QFETCH(QSize, window);
        QFETCH(QString, label);
        auto* w = new EditorWindow(test_image(image.width(), image.height()));
        QCOMPARE(w->canvas()->zoom(), zoom);
        QCOMPARE(w->canvas()->size(), canvas);
        // Checked before the window is shown, because showing applies the minimum size and may
        // widen it.
        QCOMPARE(w->size(), window);
        QCOMPARE(zoom_text(*w), label);
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(
            QRegularExpression(QStringLiteral("^Folvane \\d\\d:\\d\\d:\\d\\d$")).match(w->windowTitle()).hasMatch());
        QCOMPARE(w->windowTitle(), QStringLiteral("Folvane ") + w->created_at());
        QCOMPARE(scroll_of(w)->widget(), w->canvas());
        QVERIFY(!scroll_of(w)->widgetResizable());
        QCOMPARE(scroll_of(w)->alignment(), Qt::AlignCenter);
        QCOMPARE(toolbar_of(w)->height(), 44);
        QVERIFY(show_and_activate(*w));
        // A window is never narrower than its toolbar's fixed-size widgets need.
        QVERIFY(w->minimumSize().width() > 700);
        QCOMPARE(w->size(), window.expandedTo(w->minimumSize()));
        // The toolbar strip runs along the bottom, under the scroll area.
        QCOMPARE(toolbar_of(w)->geometry().bottom(), w->centralWidget()->height() - 1);
        QCOMPARE(scroll_of(w)->geometry().bottom() + 1, toolbar_of(w)->y());
    }

    void toolbar_drives_the_canvas() {
        auto* w = new EditorWindow(test_image(400, 300));
        QVERIFY(show_and_activate(*w));
        QTest::mouseClick(toolbar_of(w)->findChildren<QPushButton*>().at(0), Qt::LeftButton);  // no-op guard
        for (QPushButton* b : toolbar_of(w)->findChildren<QPushButton*>())
            if (b->toolTip() == QStringLiteral("Ellipse (E)"))
                QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(canvas_of(w->canvas()).controller().tool(), Tool::Ellipse);
        QTest::keyClick(toolbar_of(w)->findChild<QSlider*>("width_slider"), Qt::Key_End);
        QCOMPARE(canvas_of(w->canvas()).controller().width(), 14);
        QTest::mousePress(toolbar_of(w)->findChild<ColorSwatch*>("color_swatch"), Qt::LeftButton);
        ColorPickerPopup* picker = nullptr;
        // The picker is a window of its own, so it is searched for among the top-level widgets;
        // the visibility test passes over one that is hidden.
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<ColorPickerPopup*>(t); p && p->isVisible())
                picker = p;
        QVERIFY(picker);
        for (ColorSwatch* s : picker->findChildren<ColorSwatch*>())
            if (s->color == QColor(255, 204, 0))
                QTest::mousePress(s, Qt::LeftButton);
        QCOMPARE(canvas_of(w->canvas()).controller().color(), QColor(255, 204, 0));
    }

    void ctrl_wheel_zooms_around_the_pointer() {
        auto* w = new EditorWindow(test_image(2400, 1600));
        QVERIFY(show_and_activate(*w));
        w->zoom_100();
        QCOMPARE(w->canvas()->zoom(), 1.0);
        QScrollBar* h = scroll_of(w)->horizontalScrollBar();
        QScrollBar* v = scroll_of(w)->verticalScrollBar();
        h->setValue(500);
        v->setValue(300);
        const QPointF pos(1100, 700);  // canvas coordinates, away from the scroll limits
        // With the bars at 500 and 300 the point lies at (600, 400) of the viewport. After one
        // step it is at (1265, 805) of the canvas, so the bars must go to about 665 and 405 to
        // keep it there; the tolerance of 2 covers rounding to whole pixels.
        const QPoint before = w->canvas()->mapTo(scroll_of(w)->viewport(), pos.toPoint());

        QVERIFY(!wheel(w->canvas(), pos, QPoint(0, 120), Qt::ControlModifier));
        QCOMPARE(w->canvas()->zoom(), 1.15);
        QCOMPARE(zoom_text(*w), QStringLiteral("114%"));
        const QPoint after = w->canvas()->mapTo(scroll_of(w)->viewport(), (pos * 1.15).toPoint());
        QVERIFY2((after - before).manhattanLength() <= 2, qPrintable(QStringLiteral("moved from %1,%2 to %3,%4")
                                                                         .arg(before.x())
                                                                         .arg(before.y())
                                                                         .arg(after.x())
                                                                         .arg(after.y())));

        // One event is one step, however large its delta; down zooms out.
        QVERIFY(!wheel(w->canvas(), pos * 1.15, QPoint(0, -720), Qt::ControlModifier));
        // -720 is six notches, yet the zoom falls by a single factor of 1.15 and is back at 1; the
        // tolerance allows for floating-point error.
        QVERIFY(qAbs(w->canvas()->zoom() - 1.0) < 1e-9);

        // A purely horizontal wheel with Ctrl is swallowed and changes nothing.
        const int hs = h->value(), vs = v->value();
        QVERIFY(!wheel(w->canvas(), pos, QPoint(120, 0), Qt::ControlModifier));
        QVERIFY(qAbs(w->canvas()->zoom() - 1.0) < 1e-9);
        QCOMPARE(h->value(), hs);
        QCOMPARE(v->value(), vs);

        // At the upper limit nothing changes and the page does not scroll.
        w->canvas()->set_zoom(kZoomMax);
        // Five times 2400 x 1600 leaves ample scroll range, so 1000 is not clipped, and (1300,
        // 1300) then lies at (300, 300) of the viewport.
        h->setValue(1000);
        v->setValue(1000);
        const QPointF visible(1300, 1300);
        QVERIFY(!wheel(w->canvas(), visible, QPoint(0, 120), Qt::ControlModifier));
        QCOMPARE(w->canvas()->zoom(), 5.0);
        QCOMPARE(zoom_text(*w), QStringLiteral("500%"));
        QCOMPARE(h->value(), 1000);
        QCOMPARE(v->value(), 1000);

        // Without Ctrl the wheel is left alone, for the scroll area to scroll.
        QVERIFY(wheel(w->canvas(), visible, QPoint(0, -120), Qt::NoModifier));
        QCOMPARE(w->canvas()->zoom(), 5.0);
    }

    void zoom_keys() {
        auto* w = new EditorWindow(test_image(200, 100));
        QVERIFY(show_and_activate(*w));
        // The toolbar takes 44 of the height, leaving a viewport of 1000 x 800. Layout may follow
        // the resize later, hence the check that retries.
        w->resize(1000, 800 + 44);
        QTRY_COMPARE(scroll_of(w)->viewport()->size(), QSize(1000, 800));
        QCOMPARE(w->canvas()->zoom(), 1.0);

        press(w, QKeySequence(QStringLiteral("Ctrl+0")));
        QCOMPARE(w->canvas()->zoom(), 5.0);
        QCOMPARE(zoom_text(*w), QStringLiteral("500%"));
        press(w, QKeySequence(QStringLiteral("Ctrl+1")));
        QCOMPARE(w->canvas()->zoom(), 1.0);
        QCOMPARE(zoom_text(*w), QStringLiteral("100%"));
        press(w, QKeySequence(QStringLiteral("Ctrl+=")));
        QCOMPARE(w->canvas()->zoom(), 1.15);
        press(w, QKeySequence(QStringLiteral("Ctrl+-")));
        press(w, QKeySequence(QStringLiteral("Ctrl+-")));
        QCOMPARE(w->canvas()->zoom(), 1.0 / 1.15);
        QCOMPARE(zoom_text(*w), QStringLiteral("86%"));

        // A tall image fits by its height.
        auto* tall = new EditorWindow(test_image(100, 1600));
        QVERIFY(show_and_activate(*tall));
        press(tall, QKeySequence(QStringLiteral("Ctrl+0")));
        QCOMPARE(tall->canvas()->zoom(), double(scroll_of(tall)->viewport()->height()) / 1600);
    }

    void tool_keys_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<Tool>("tool");
        QTest::newRow("A") << QKeySequence("A") << Tool::Arrow;
        QTest::newRow("L") << QKeySequence("L") << Tool::Line;
        QTest::newRow("R") << QKeySequence("R") << Tool::Rect;
        QTest::newRow("E") << QKeySequence("E") << Tool::Ellipse;
        QTest::newRow("P") << QKeySequence("P") << Tool::Pen;
        QTest::newRow("M") << QKeySequence("M") << Tool::Marker;
        QTest::newRow("T") << QKeySequence("T") << Tool::Text;
        QTest::newRow("Shift+T") << QKeySequence("Shift+T") << Tool::TextBold;
        QTest::newRow("B") << QKeySequence("B") << Tool::Blur;
        QTest::newRow("X") << QKeySequence("X") << Tool::Pixelate;
        QTest::newRow("K") << QKeySequence("K") << Tool::Redact;
        QTest::newRow("C") << QKeySequence("C") << Tool::Crop;
        QTest::newRow("N") << QKeySequence("N") << Tool::Number;
    }
    void tool_keys() {
        QFETCH(QKeySequence, keys);
        QFETCH(Tool, tool);
        auto* w = new EditorWindow(test_image(400, 300));
        QVERIFY(show_and_activate(*w));
        // Starts from a different tool than the one expected, so a key that does nothing fails the
        // check.
        w->try_tool(Tool::Pen == tool ? Tool::Line : Tool::Pen);
        press(focused(*w), keys);
        QCOMPARE(canvas_of(w->canvas()).controller().tool(), tool);
        QCOMPARE(toolbar_of(w)->current_tool(), tool);
    }

    // A tool key during a drag counts from the next press: the rectangle being drawn is
    // committed as a rectangle, not turned into a crop.
    void tool_key_during_a_drag_waits_for_the_release() {
        auto* w = new EditorWindow(test_image(400, 300));
        QVERIFY(show_and_activate(*w));
        AnnotationCanvas* c = w->canvas();
        press(w, QKeySequence("R"));
        mouse(c, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
        mouse(c, QEvent::MouseMove, QPointF(150, 130), Qt::NoButton, Qt::LeftButton);
        press(focused(*w), QKeySequence("C"));
        // The toolbar shows the new tool at once, while the controller goes on with the rectangle
        // until the release.
        QCOMPARE(toolbar_of(w)->current_tool(), Tool::Crop);
        mouse(c, QEvent::MouseMove, QPointF(200, 160), Qt::NoButton, Qt::LeftButton);
        mouse(c, QEvent::MouseButtonRelease, QPointF(200, 160), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(w->canvas(), c);
        QCOMPARE(c->screenshot().size(), QSize(400, 300));
        QCOMPARE(int(c->annotations().size()), 1);
        QCOMPARE(c->annotations()[0].tool, Tool::Rect);
        QCOMPARE(c->annotations()[0].points, QList<QPointF>({QPointF(100, 100), QPointF(200, 160)}));
        QCOMPARE(canvas_of(c).controller().tool(), Tool::Crop);
    }

    void selection_keys_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QPointF>("first_point");  // of the annotation that was selected
        const QPointF start(50, 60);
        // Arrow keys move the selection from (50, 60) by 1, or by 10 with Shift. After a deletion
        // the point is that of the rectangle left over, (10, 10), and -1 stands for no selection.
        QTest::newRow("Right") << QKeySequence("Right") << 2 << 1 << QPointF(51, 60);
        QTest::newRow("Up") << QKeySequence("Up") << 2 << 1 << QPointF(50, 59);
        QTest::newRow("Shift+Left") << QKeySequence("Shift+Left") << 2 << 1 << QPointF(40, 60);
        QTest::newRow("Shift+Down") << QKeySequence("Shift+Down") << 2 << 1 << QPointF(50, 70);
        QTest::newRow("Delete") << QKeySequence("Delete") << 1 << -1 << QPointF(10, 10);
        QTest::newRow("Backspace") << QKeySequence("Backspace") << 1 << -1 << QPointF(10, 10);
        QTest::newRow("Escape") << QKeySequence("Escape") << 2 << -1 << start;
        // The copy becomes a third annotation, index 2, and is the one selected. The null point
        // skips the position check.
        QTest::newRow("Ctrl+D") << QKeySequence("Ctrl+D") << 3 << 2 << QPointF();
    }
    void selection_keys() {
        QFETCH(QKeySequence, keys);
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(QPointF, first_point);
        auto* w = new EditorWindow(test_image(400, 300));
        QVERIFY(show_and_activate(*w));
        AnnotationCanvas* c = w->canvas();
        append_annotation(canvas_of(c),
                          Annotation(Tool::Rect, QColor(0, 0, 255), 4, {QPointF(10, 10), QPointF(30, 30)}));
        append_annotation(canvas_of(c),
                          Annotation(Tool::Rect, QColor(0, 0, 255), 4, {QPointF(50, 60), QPointF(90, 100)}));
        press(w, QKeySequence(QStringLiteral("Ctrl+A")));
        QCOMPARE(canvas_of(c).document().selected(), 1);  // the topmost one
        press(focused(*w), keys);
        QCOMPARE(int(c->annotations().size()), count);
        QCOMPARE(canvas_of(c).document().selected(), selected);
        if (!first_point.isNull()) {
            const int index = keys == QKeySequence("Delete") || keys == QKeySequence("Backspace") ? 0 : 1;
            QCOMPARE(c->annotations()[index].points[0], first_point);
        }
    }

    void select_last_without_annotations_does_nothing() {
        auto* w = new EditorWindow(test_image(400, 300));
        QVERIFY(show_and_activate(*w));
        press(w, QKeySequence(QStringLiteral("Ctrl+A")));
        QCOMPARE(canvas_of(w->canvas()).document().selected(), -1);
        QVERIFY(w->canvas()->annotations().isEmpty());
    }

    // While the text editor is open the guarded keys reach the text; Ctrl+C still copies the image.
    void typing_text() {
        const QPixmap shot = test_image(400, 300);
        auto* w = new EditorWindow(shot);
        QVERIFY(show_and_activate(*w));
        press(w, QKeySequence("T"));
        QCOMPARE(canvas_of(w->canvas()).controller().tool(), Tool::Text);
        mouse(w->canvas(), QEvent::MouseButtonPress, QPointF(40, 100), Qt::LeftButton, Qt::LeftButton);
        mouse(w->canvas(), QEvent::MouseButtonRelease, QPointF(40, 100), Qt::LeftButton, Qt::NoButton);
        QVERIFY(w->canvas()->has_active_text());
        QTextEdit* edit = canvas_of(w->canvas()).text_editor();
        QTRY_COMPARE(QApplication::focusWidget(), edit);

        // A, B, C give "abc" and two Lefts put the cursor after the a. Backspace takes the a,
        // Delete the b, then T and R are typed before the c, which makes "trc"; Up changes no
        // text. A letter taken as a tool shortcut would spoil the text or the tool checked below.
        for (const char* keys : {"A", "B", "C", "Left", "Left", "Backspace", "Delete", "Shift+T", "R", "Up"})
            press(edit, QKeySequence(QString::fromLatin1(keys)));
        QCOMPARE(edit->toPlainText().toLower(), QStringLiteral("trc"));
        QCOMPARE(canvas_of(w->canvas()).controller().tool(), Tool::Text);
        QCOMPARE(toolbar_of(w)->current_tool(), Tool::Text);
        QVERIFY(w->canvas()->has_active_text());

        // Copying first commits the open text as an annotation, so the text is part of the copied
        // image.
        press(edit, QKeySequence(QStringLiteral("Ctrl+C")));
        QVERIFY(!w->canvas()->has_active_text());
        QCOMPARE(int(w->canvas()->annotations().size()), 1);
        QCOMPARE(w->canvas()->annotations()[0].text.toLower(), QStringLiteral("trc"));
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(400, 300));
        // Both sides are converted to one format, so that a difference can come only from the
        // pixels and not from how they are stored.
        QVERIFY(copied.convertToFormat(QImage::Format_RGB32) != shot.toImage().convertToFormat(QImage::Format_RGB32));
        QCOMPARE(w->windowTitle(), QStringLiteral("\u2713 Copied! \u2014 ") + w->created_at());
        // The notice in the title is temporary, so the check polls for up to 3 seconds until the
        // usual title is back.
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Folvane ") + w->created_at(), 3000);
    }

    void each_window_copies_its_own_image() {
        auto* red = new EditorWindow(test_image(300, 200, QColor(255, 0, 0)));
        auto* blue = new EditorWindow(test_image(320, 240, QColor(0, 0, 255)));
        QVERIFY(show_and_activate(*red));
        QVERIFY(show_and_activate(*blue));
        press(blue, QKeySequence(QStringLiteral("Ctrl+C")));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(320, 240));
        // Column 299 lies in the top-right quarter of both images, between grid lines, so it shows
        // each one's base colour.
        QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(299, 10), QColor(0, 0, 255));

        QVERIFY(show_and_activate(*red));
        press(red, QKeySequence(QStringLiteral("Ctrl+C")));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(300, 200));
        QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(299, 10), QColor(255, 0, 0));
        QCOMPARE(blue->windowTitle(), QStringLiteral("\u2713 Copied! \u2014 ") + blue->created_at());
    }

    void menu_entry_copies() {
        auto* w = new EditorWindow(test_image(300, 200));
        QVERIFY(show_and_activate(*w));
        QMenu* menu = toolbar_of(w)->findChild<QPushButton*>("menu_button")->menu();
        // Matching only the start lets the entry's text go on after these words. The clipboard was
        // emptied before the test, so an image of the right size must come from this entry.
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QStringLiteral("Copy to Clipboard")))
                a->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(300, 200));
    }

    // A crop cuts the picture of the one canvas as a step of its history: the window fits the
    // cut, the annotations stay editable, and undo brings back the whole picture at the size
    // and zoom a new window would give it; redo cuts again.
    void crop_is_a_step_of_the_history() {
        auto* w = new EditorWindow(test_image(800, 600));
        QVERIFY(show_and_activate(*w));
        AnnotationCanvas* const c = w->canvas();
        const QSize opened = w->size();

        // A rectangle drawn before the crop stays a rectangle, moved with the cut.
        press(w, QKeySequence("R"));
        drag(c, QPointF(120, 120), QPointF(180, 160));
        QCOMPARE(int(c->annotations().size()), 1);

        // The user's colour and width, chosen on the toolbar, stay through the crop.
        QTest::keyClick(toolbar_of(w)->findChild<QSlider*>("width_slider"), Qt::Key_Home);
        press(w, QKeySequence("C"));
        drag(c, QPointF(100, 100), QPointF(400, 300));

        QCOMPARE(w->canvas(), c);
        QCOMPARE(scroll_of(w)->widget(), c);
        QCOMPARE(c->screenshot().size(), QSize(300, 200));
        QCOMPARE(c->annotations().size(), 1);
        // The cut starts at (100, 100), which is taken off each point: (120, 120) becomes (20,
        // 20).
        QCOMPARE(c->annotations()[0].points, QList<QPointF>({QPointF(20, 20), QPointF(80, 60)}));
        QCOMPARE(c->zoom(), 1.0);
        QCOMPARE(zoom_text(*w), QStringLiteral("100%"));
        QCOMPARE(w->size(), QSize(320, 266).expandedTo(w->minimumSize()));
        // expandedTo() would hide a minimum height above 266, so the height is also checked as a
        // plain number: 200 + 66.
        QCOMPARE(w->height(), 266);
        QCOMPARE(canvas_of(c).controller().tool(), toolbar_of(w)->current_tool());
        QCOMPARE(canvas_of(c).controller().width(), 2);

        // A line on the cut picture is undone first, then the crop.
        press(w, QKeySequence("L"));
        drag(c, QPointF(10, 150), QPointF(100, 190));
        QCOMPARE(int(c->annotations().size()), 2);
        QCOMPARE(c->annotations()[1].width, 2);
        // The history holds rectangle, crop and line in that order, so the first undo takes the
        // line and the second the crop.
        press(w, QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(int(c->annotations().size()), 1);
        QCOMPARE(c->screenshot().size(), QSize(300, 200));
        press(w, QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(c->screenshot().size(), QSize(800, 600));
        QCOMPARE(c->annotations()[0].points, QList<QPointF>({QPointF(120, 120), QPointF(180, 160)}));
        QCOMPARE(c->size(), QSize(800, 600));
        QCOMPARE(zoom_text(*w), QStringLiteral("100%"));
        QCOMPARE(w->size(), opened);

        // Redo cuts again and fits the window to the cut as the crop did.
        press(w, QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
        QCOMPARE(c->screenshot().size(), QSize(300, 200));
        QCOMPARE(c->size(), QSize(300, 200));
        QCOMPARE(w->size(), QSize(320, 266).expandedTo(w->minimumSize()));
        press(w, QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
        QCOMPARE(int(c->annotations().size()), 2);

        // The canvas zooms with Ctrl+wheel and crops again; two undos go back to the first cut.
        QVERIFY(!wheel(c, QPointF(50, 50), QPoint(0, 120), Qt::ControlModifier));
        QCOMPARE(c->zoom(), 1.15);
        QCOMPARE(zoom_text(*w), QStringLiteral("114%"));
        press(w, QKeySequence("C"));
        // The drag is in widget pixels at a zoom of 1.15, so 115 of them cover 100 image pixels.
        // The crop then sets the zoom back to 1.
        drag(c, QPointF(0, 0), QPointF(115, 115));
        QCOMPARE(c->screenshot().size(), QSize(100, 100));
        QCOMPARE(c->zoom(), 1.0);
        // The first undo reverses the second crop and the next one the line, leaving the picture
        // cut once with its rectangle.
        press(w, QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(c->screenshot().size(), QSize(300, 200));
        press(w, QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(c->screenshot().size(), QSize(300, 200));
        QCOMPARE(int(c->annotations().size()), 1);
    }

    // Undo of the crop of a picture larger than the screen shrinks it as a new window does.
    void undo_of_a_crop_fits_the_whole_picture_again() {
        auto* w = new EditorWindow(test_image(2880, 1800));
        QVERIFY(show_and_activate(*w));
        const double opened_zoom = w->canvas()->zoom();
        const QSize opened = w->size();
        QVERIFY(opened_zoom < 1.0);
        press(w, QKeySequence("C"));
        // At a zoom of 0.42 this drag covers about 688 x 451 image pixels, few enough to be shown
        // at 100%.
        drag(w->canvas(), QPointF(10, 10), QPointF(300, 200));
        QCOMPARE(w->canvas()->zoom(), 1.0);
        press(w, QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(w->canvas()->screenshot().size(), QSize(2880, 1800));
        QCOMPARE(w->canvas()->zoom(), opened_zoom);
        QCOMPARE(w->size(), opened);
    }

    void crop_larger_than_the_viewport_is_shrunk() {
        auto* w = new EditorWindow(test_image(2880, 1800));
        QVERIFY(show_and_activate(*w));
        // Taken before the crop, which resizes the window: the expected zoom comes from the
        // viewport as it was then.
        const QSize viewport = scroll_of(w)->viewport()->size();
        // At 100% the drag below is in image pixels and selects exactly 2000 x 1500. It may go
        // past the visible part because the events are sent straight to the canvas.
        w->zoom_100();
        press(w, QKeySequence("C"));
        drag(w->canvas(), QPointF(0, 0), QPointF(2000, 1500));
        QCOMPARE(w->canvas()->screenshot().size(), QSize(2000, 1500));
        const double z = std::min(double(viewport.width()) / 2000, double(viewport.height()) / 1500);
        QCOMPARE(w->canvas()->zoom(), z);
        // For a viewport of 1234 x 781 the height decides, z is about 0.52 and the window 1061
        // wide; the height of about 847 is held at 805, 92% of the screen.
        QCOMPARE(w->size(), QSize(std::min(int(2000 * z) + 20, 1324), std::min(int(1500 * z) + 66, 805)));
    }

    // A window opened on a file starts with the file's annotations as they were: drawn, no undo
    // step to take them away, and the next badge continuing the file's numbering.
    void starts_with_the_annotations_of_a_file() {
        EditorWindow w(test_image(300, 200));
        const Annotation arrow(Tool::Arrow, Qt::red, 4, {QPointF(10, 10), QPointF(120, 90)});
        // The last value, 7, is the badge's number. The 8 given to load_annotations() is the next
        // free one and goes to the badge added below, which carries none of its own.
        const Annotation badge(Tool::Number, Qt::blue, 4, {QPointF(200, 50)}, {}, 24, 7);
        w.load_annotations({arrow, badge}, 8);
        QCOMPARE(w.canvas()->annotations().size(), 2);
        QCOMPARE(w.canvas()->annotations().at(1).number, 7);
        QVERIFY(w.canvas()->document().undo_stack().isEmpty());
        QCOMPARE(w.canvas()->document().selected(), -1);
        w.canvas()->document().add(Annotation(Tool::Number, Qt::blue, 4, {QPointF(250, 150)}));
        QCOMPARE(w.canvas()->annotations().last().number, 8);
        // The annotations are in what the window exports.
        const QImage flat = w.canvas()->render_to_image();
        // (65, 50) is the midpoint of the arrow from (10, 10) to (120, 90), so it lies on the
        // shaft.
        QCOMPARE(QColor(flat.pixel(65, 50)), QColor(Qt::red));
    }

    void dropped_image_files_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("files");
        // Files are chosen by suffix, in any case, and keep the order of the drop. None of these
        // paths is created by the test, so the result cannot depend on their content.
        QTest::newRow("PNG and JPEG, in order, any case")
            << QList<QUrl>{QUrl::fromLocalFile("/tmp/b c.PNG"), QUrl::fromLocalFile("/tmp/a.jpg"),
                           QUrl::fromLocalFile("/tmp/d.Jpeg")}
            << "" << QStringList{"/tmp/b c.PNG", "/tmp/a.jpg", "/tmp/d.Jpeg"};
        QTest::newRow("other files are left out")
            << QList<QUrl>{QUrl::fromLocalFile("/tmp/notes.txt"), QUrl::fromLocalFile("/tmp/x.png"),
                           QUrl::fromLocalFile("/tmp/png")}
            << "" << QStringList{"/tmp/x.png"};
        QTest::newRow("a remote image is not a file")
            << QList<QUrl>{QUrl("https://example.test/a.png")} << "" << QStringList{};
        QTest::newRow("text naming a file") << QList<QUrl>{} << "/tmp/a.png" << QStringList{};
        QTest::newRow("only other files") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.pdf")} << "" << QStringList{};
    }
    void dropped_image_files() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QStringList, files);
        QMimeData mime;
        if (!urls.isEmpty())
            mime.setUrls(urls);
        if (!text.isEmpty())
            mime.setText(text);
        // The namespace is needed because this slot has the same name and hides the function.
        QCOMPARE(folvane::dropped_image_files(&mime), files);
    }

    // Image files dropped on the window go out to be opened each in a new editor; the window's
    // own picture stays.  Anything else is refused at the door.
    void drop_of_image_files_on_the_window() {
        EditorWindow w(test_image(300, 200));
        QVERIFY(show_and_activate(w));
        QSignalSpy dropped(&w, &EditorWindow::files_dropped);
        const QImage before = w.canvas()->screenshot().toImage();
        const QPointF where = w.canvas()->mapTo(&w, QPointF(50, 50));

        // A path given as text is no file. The drop is checked as well as the entry, so the
        // refusal does not rest on the first answer alone.
        QMimeData text;
        text.setText(QStringLiteral("/tmp/a.png"));
        QDragEnterEvent refused(where.toPoint(), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
        QApplication::sendEvent(&w, &refused);
        QVERIFY(!refused.isAccepted());
        QDropEvent text_drop(where, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &text_drop);
        QVERIFY(!text_drop.isAccepted());

        QMimeData images;
        images.setUrls({QUrl::fromLocalFile("/tmp/one.png"), QUrl::fromLocalFile("/tmp/notes.txt"),
                        QUrl::fromLocalFile("/tmp/two.jpg")});
        // The source offers copy and move. The window has to settle on copy, since a source told
        // that its files were moved may delete them.
        QDragEnterEvent enter(where.toPoint(), Qt::CopyAction | Qt::MoveAction, &images, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(where, Qt::CopyAction | Qt::MoveAction, &images, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first().first().toStringList(), (QStringList{"/tmp/one.png", "/tmp/two.jpg"}));
        QCOMPARE(w.canvas()->screenshot().toImage(), before);
    }

    void closing_deletes_the_window() {
        // QPointer turns null when its object is destroyed, which shows that the window is gone
        // and its canvas with it.
        QPointer<EditorWindow> w = new EditorWindow(test_image(300, 200));
        QVERIFY(show_and_activate(*w));
        QPointer<AnnotationCanvas> c = w->canvas();
        w->close();
        process_deferred_deletes();
        QVERIFY(w.isNull());
        QVERIFY(c.isNull());
        // Events keep flowing through the application without the window's filter.
        QWidget other;
        // A filter left on the application by a deleted window would be called by these events.
        // The wheel turn with Ctrl now reaches its target, as nothing swallows it any more.
        other.show();
        QTest::keyClick(&other, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(wheel(&other, QPointF(1, 1), QPoint(0, 120), Qt::ControlModifier));
    }
};

// A hand-written main replaces the Qt Test macro because the platform and its screen have to be
// chosen before QApplication is constructed.
int main(int argc, char** argv) {
    // An offscreen screen whose available area is that of a 1440 x 875 laptop desktop.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 2;
    // Frame margins are switched off and the pixel ratio is 1, so window sizes are neither changed
    // by a frame nor scaled.
    f.write(R"({"windowFrameMargins": false, "screens": [{"name": "laptop", "x": 0, "y": 0,
               "width": 1440, "height": 875, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // The file must be closed, and so flushed, before the platform plugin reads it; `dir` outlives
    // the application and removes it at the end.
    f.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toLocal8Bit());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestEditorWindow test;
    // The macro records the source directory for Qt Test, as its own main macros would do. The
    // result of qExec() becomes the exit code, zero when all tests pass.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_editor_window.moc"
