// Drawing with the mouse on a real canvas (offscreen platform): constraints, commit rules, crop,
// badges, dispatch to selection, partial repaints and cursors.
#include "canvas_fixture.h"

#include <QPaintEvent>
#include <QSignalSpy>

#include <cmath>

using namespace folvane;
using namespace folvane::test;

namespace {

bool close(QPointF a, QPointF b, double eps = 1e-6) {
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

#define COMPARE_POINT(actual, expected)                                                 \
    QVERIFY2(close(actual, expected), qPrintable(QStringLiteral("(%1, %2) != (%3, %4)") \
                                                     .arg((actual).x())                 \
                                                     .arg((actual).y())                 \
                                                     .arg((expected).x())               \
                                                     .arg((expected).y())))

// Records the rectangles of the paint events a widget receives.
class PaintSpy : public QObject {
public:
    QList<QRect> rects;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
};

// A mouse gesture split where a key comes in: the press, the moves before the key, the moves
// after it, and the release at the last point.
struct Gesture {
    Tool tool = Tool::Arrow;
    bool select_first = false;  // the first annotation is selected before the press
    QPointF press;
    QList<QPointF> before;
    QList<QPointF> after;
};

QList<QPointF> path(QPointF from, QPointF to, int steps) {
    QList<QPointF> points;
    for (int i = 1; i <= steps; ++i)
        points.append(from + (to - from) * i / double(steps));
    return points;
}

Gesture gesture(const QString& kind) {
    if (kind == QLatin1String("move"))  // on the rectangle's left edge, past the threshold
        return {Tool::Arrow, false, QPointF(50, 75), path({50, 75}, {70, 85}, 3), path({70, 85}, {90, 95}, 2)};
    if (kind == QLatin1String("pending"))  // the key comes before the threshold is passed
        return {Tool::Arrow, false, QPointF(50, 75), {QPointF(51, 75)}, path({51, 75}, {90, 95}, 3)};
    if (kind == QLatin1String("handle"))  // the selected rectangle's bottom-right corner
        return {Tool::Arrow, true, QPointF(100, 100), path({100, 100}, {120, 110}, 2), path({120, 110}, {140, 130}, 2)};
    // A new shape (or a crop) on empty space.
    return {*tool_from_id(kind), false, QPointF(150, 40), path({150, 40}, {200, 120}, 10),
            path({200, 120}, {230, 170}, 10)};
}

// What the editor window's keys call on the canvas.
void apply_key(AnnotationCanvas* c, const QString& key) {
    if (key.startsWith(QLatin1String("tool ")))
        c->set_tool(*tool_from_id(key.mid(5)));
    else if (key == QLatin1String("select last"))  // Ctrl+A
        c->select(int(c->annotations().size()) - 1);
    else if (key == QLatin1String("duplicate"))  // Ctrl+D
        c->duplicate_selected();
    else if (key == QLatin1String("delete"))
        c->delete_selected();
    else if (key == QLatin1String("nudge"))
        c->nudge_selected(1, 0);
    else if (key == QLatin1String("deselect"))  // Escape
        c->deselect();
    else if (key == QLatin1String("undo"))
        c->undo();
    else if (key == QLatin1String("redo"))
        c->redo();
    else
        QFAIL(qPrintable(key));
}

struct Outcome {
    QList<Annotation> annotations;
    int selected = -1;
    qsizetype undo_steps = 0;
    Tool tool = Tool::Arrow;
    QList<QImage> crops;
    bool idle = false;
};

// Runs the gesture on a canvas holding a rectangle and a line.  With `key_mid_drag` the key
// comes between the moves before and after; otherwise the gesture is cut after the moves before
// (`cut`) or run whole, and the key comes after the release.
Outcome run(const QString& kind, const QString& key, bool key_mid_drag, bool cut) {
    auto c = make_canvas();
    append_annotation(canvas_of(c), Annotation(Tool::Rect, QColor(0, 0, 255), 6, {QPointF(50, 50), QPointF(100, 100)}));
    append_annotation(canvas_of(c),
                      Annotation(Tool::Line, QColor(0, 160, 0), 4, {QPointF(250, 200), QPointF(350, 260)}));
    const Gesture g = gesture(kind);
    c->set_tool(g.tool);
    if (g.select_first)
        c->select(0);
    QList<QImage> crops;
    QObject::connect(c.get(), &AnnotationCanvas::screenshot_changed,
                     [&](bool by_crop) { crops.append(by_crop ? c->screenshot().toImage() : QImage()); });
    press(c.get(), g.press);
    for (QPointF p : g.before)
        move(c.get(), p);
    QPointF last = g.before.last();
    if (key_mid_drag)
        apply_key(c.get(), key);
    if (key_mid_drag || !cut) {
        for (QPointF p : g.after)
            move(c.get(), p);
        last = g.after.last();
    }
    release(c.get(), last);
    if (!key_mid_drag)
        apply_key(c.get(), key);
    const bool idle = !canvas_of(c).controller().shape().has_value() && !canvas_of(c).controller().shape() &&
                      canvas_of(c).controller().drag_mode() == DragMode::None;
    return {c->annotations(),
            canvas_of(c).document().selected(),
            canvas_of(c).document().undo_stack().size(),
            canvas_of(c).controller().tool(),
            crops,
            idle};
}

}  // namespace

class TestCanvasInteraction : public QObject {
    Q_OBJECT
private slots:
    void shift_snaps_lines_to_45_degrees_data() {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<double>("dragged");
        QTest::addColumn<double>("drawn");
        for (const Tool tool : {Tool::Arrow, Tool::Line}) {
            QTest::addRow("%s 30 -> 45", qPrintable(tool_id(tool))) << tool << 30.0 << 45.0;
            QTest::addRow("%s 20 -> 0", qPrintable(tool_id(tool))) << tool << 20.0 << 0.0;
            QTest::addRow("%s 25 -> 45", qPrintable(tool_id(tool))) << tool << 25.0 << 45.0;
            QTest::addRow("%s -70 -> -90", qPrintable(tool_id(tool))) << tool << -70.0 << -90.0;
            QTest::addRow("%s 160 -> 180", qPrintable(tool_id(tool))) << tool << 160.0 << 180.0;
        }
    }
    void shift_snaps_lines_to_45_degrees() {
        QFETCH(Tool, tool);
        QFETCH(double, dragged);
        QFETCH(double, drawn);
        auto c = make_canvas();
        c->set_tool(tool);
        const double length = 100;
        const QPointF start(200, 150);
        const double a = dragged * M_PI / 180, b = drawn * M_PI / 180;
        drag(c.get(), start, start + length * QPointF(std::cos(a), std::sin(a)), Qt::ShiftModifier);
        QCOMPARE(c->annotations().size(), 1);
        COMPARE_POINT(c->annotations()[0].points.first(), start);
        COMPARE_POINT(c->annotations()[0].points.last(), start + length * QPointF(std::cos(b), std::sin(b)));
    }

    void shift_makes_squares_and_circles_data() {
        QTest::addColumn<Tool>("tool");
        QTest::newRow("rect") << Tool::Rect;
        QTest::newRow("ellipse") << Tool::Ellipse;
        QTest::newRow("blur") << Tool::Blur;
    }
    void shift_makes_squares_and_circles() {
        QFETCH(Tool, tool);
        auto c = make_canvas();
        c->set_tool(tool);
        drag(c.get(), QPointF(100, 100), QPointF(130, 90), Qt::ShiftModifier);
        QCOMPARE(c->annotations().size(), 1);
        COMPARE_POINT(c->annotations()[0].points.first(), QPointF(100, 100));
        COMPARE_POINT(c->annotations()[0].points.last(), QPointF(130, 70));
    }

    void alt_draws_from_the_centre_data() {
        QTest::addColumn<Tool>("tool");
        QTest::newRow("rect") << Tool::Rect;
        QTest::newRow("ellipse") << Tool::Ellipse;
    }
    void alt_draws_from_the_centre() {
        QFETCH(Tool, tool);
        auto c = make_canvas();
        c->set_tool(tool);
        press(c.get(), QPointF(100, 100));
        move(c.get(), QPointF(130, 120), Qt::AltModifier);
        QVERIFY(canvas_of(c).controller().shape());
        COMPARE_POINT(canvas_of(c).controller().shape()->points.first(), QPointF(70, 80));
        COMPARE_POINT(canvas_of(c).controller().shape()->points.last(), QPointF(130, 120));
        move(c.get(), QPointF(140, 100), Qt::AltModifier);
        release(c.get(), QPointF(140, 100));
        QCOMPARE(c->annotations().size(), 1);
        COMPARE_POINT(c->annotations()[0].points.first(), QPointF(60, 100));
        COMPARE_POINT(c->annotations()[0].points.last(), QPointF(140, 100));
        QCOMPARE(c->annotations()[0].points.size(), 2);
    }

    void alt_has_no_effect_on_arrows() {
        auto c = make_canvas();
        drag(c.get(), QPointF(100, 100), QPointF(130, 120), Qt::AltModifier | Qt::ControlModifier);
        COMPARE_POINT(c->annotations()[0].points.first(), QPointF(100, 100));
        QVERIFY(!c->annotations()[0].filled);
    }

    void shift_keeps_freehand_on_the_axes() {
        auto c = make_canvas();
        c->set_tool(Tool::Pen);
        press(c.get(), QPointF(100, 100));
        move(c.get(), QPointF(130, 110), Qt::ShiftModifier);  // horizontal wins
        move(c.get(), QPointF(110, 140), Qt::ShiftModifier);  // vertical wins
        move(c.get(), QPointF(120, 120), Qt::ShiftModifier);  // a tie goes to the horizontal
        move(c.get(), QPointF(125, 131));                     // no Shift: as it comes
        release(c.get(), QPointF(125, 131));
        const QList<QPointF> expected{{100, 100}, {100, 100}, {130, 100}, {100, 140}, {120, 100}, {125, 131}};
        QCOMPARE(c->annotations()[0].points, expected);
    }

    // Control at the last move before the release decides whether the box is filled.
    void control_at_last_move_fills_data() {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<QList<bool>>("ctrl_at_moves");
        QTest::addColumn<bool>("filled");
        for (const Tool tool : {Tool::Rect, Tool::Ellipse}) {
            QTest::addRow("%s held throughout", qPrintable(tool_id(tool))) << tool << QList<bool>{true, true} << true;
            QTest::addRow("%s only at the last move", qPrintable(tool_id(tool)))
                << tool << QList<bool>{false, true} << true;
            QTest::addRow("%s let go before the last move", qPrintable(tool_id(tool)))
                << tool << QList<bool>{true, false} << false;
        }
    }
    void control_at_last_move_fills() {
        QFETCH(Tool, tool);
        QFETCH(QList<bool>, ctrl_at_moves);
        QFETCH(bool, filled);
        auto c = make_canvas();
        c->set_tool(tool);
        press(c.get(), QPointF(50, 50), Qt::LeftButton, Qt::ControlModifier);
        double x = 80;
        for (bool ctrl : ctrl_at_moves)
            move(c.get(), QPointF(x += 10, 120), ctrl ? Qt::ControlModifier : Qt::NoModifier);
        // The key's state at the release itself does not count.
        release(c.get(), QPointF(x, 120), Qt::LeftButton, filled ? Qt::NoModifier : Qt::ControlModifier);
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].filled, filled);
    }

    // A shape is committed when its ends are more than 3 image pixels apart; freehand strokes
    // always are.  Positions are in widget pixels.
    void commit_distance_data() {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("committed");
        QTest::newRow("rect 3 apart") << Tool::Rect << 1.0 << QPointF(103, 100) << false;
        QTest::newRow("rect 3.01 apart") << Tool::Rect << 1.0 << QPointF(103.01, 100) << true;
        QTest::newRow("rect diagonal 2.1,2.1") << Tool::Rect << 1.0 << QPointF(102.1, 102.1) << false;
        QTest::newRow("rect diagonal 2.2,2.2") << Tool::Rect << 1.0 << QPointF(102.2, 102.2) << true;
        // Image distance = screen distance / zoom.
        QTest::newRow("rect 7 screen px at zoom 2") << Tool::Rect << 2.0 << QPointF(107, 100) << true;
        QTest::newRow("rect 6 screen px at zoom 2") << Tool::Rect << 2.0 << QPointF(106, 100) << false;
        QTest::newRow("rect 1.5 screen px at zoom 0.5") << Tool::Rect << 0.5 << QPointF(101.5, 100) << false;
        QTest::newRow("rect 1.75 screen px at zoom 0.5") << Tool::Rect << 0.5 << QPointF(101.75, 100) << true;
        for (const Tool t : {Tool::Arrow, Tool::Line, Tool::Rect, Tool::Ellipse, Tool::Blur})
            QTest::addRow("%s click", qPrintable(tool_id(t))) << t << 1.0 << QPointF(100, 100) << false;
        QTest::newRow("pen click") << Tool::Pen << 1.0 << QPointF(100, 100) << true;
        QTest::newRow("marker click") << Tool::Marker << 1.0 << QPointF(100, 100) << true;
    }
    void commit_distance() {
        QFETCH(Tool, tool);
        QFETCH(double, zoom);
        QFETCH(QPointF, to);
        QFETCH(bool, committed);
        auto c = make_canvas(400, 300, zoom);
        c->set_tool(tool);
        QSignalSpy added(c.get(), &AnnotationCanvas::annotation_added);
        press(c.get(), QPointF(100, 100));
        if (to != QPointF(100, 100))
            move(c.get(), to);
        release(c.get(), to);
        QCOMPARE(c->annotations().size(), committed ? 1 : 0);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), committed ? 1 : 0);
        QCOMPARE(added.count(), committed ? 1 : 0);
        QCOMPARE(canvas_of(c).document().selected(), committed ? 0 : -1);
        QVERIFY(!canvas_of(c).controller().shape());
        QVERIFY(!canvas_of(c).controller().shape().has_value());
        if (committed && to == QPointF(100, 100)) {  // a freehand click: two equal points
            const QList<QPointF> two{QPointF(100, 100) / zoom, QPointF(100, 100) / zoom};
            QCOMPARE(c->annotations()[0].points, two);
        }
    }

    void new_shape_takes_colour_and_width_of_its_press() {
        auto c = make_canvas();
        c->set_color(QColor(1, 2, 3));
        c->set_width(9);
        press(c.get(), QPointF(10, 10));
        c->set_color(QColor(200, 0, 0));
        c->set_width(2);
        move(c.get(), QPointF(90, 90));
        release(c.get(), QPointF(90, 90));
        QCOMPARE(c->annotations()[0].color, QColor(1, 2, 3));
        QCOMPARE(c->annotations()[0].width, 9);
    }

    // A crop more than ten pixels wide and high cuts the screenshot (clipped to the image) as one
    // undo step, keeping the annotations that reach into it; a smaller one changes nothing.
    void crop_cuts_only_above_ten_pixels_data() {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QSize>("cut");  // invalid: no crop
        QTest::addColumn<int>("kept");
        QTest::newRow("11 x 11") << QPointF(0, 0) << QPointF(11, 11) << QSize(11, 11) << 1;
        QTest::newRow("10 x 50") << QPointF(0, 0) << QPointF(10, 50) << QSize() << 1;
        QTest::newRow("50 x 10") << QPointF(0, 0) << QPointF(50, 10) << QSize() << 1;
        QTest::newRow("dragged up and left") << QPointF(60, 70) << QPointF(20, 30) << QSize(40, 40) << 1;
        QTest::newRow("beyond the image, away from the rectangle")
            << QPointF(370, 280) << QPointF(450, 350) << QSize(30, 20) << 0;
    }
    void crop_cuts_only_above_ten_pixels() {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QSize, cut);
        QFETCH(int, kept);
        auto c = make_canvas(400, 300);
        append_annotation(canvas_of(c), Annotation(Tool::Rect, kDefaultColor, 2, {QPointF(5, 5), QPointF(300, 200)}));
        c->select(0);
        c->set_tool(Tool::Crop);
        QSignalSpy spy(c.get(), &AnnotationCanvas::screenshot_changed);
        // The press lies on the selected rectangle's handle and outline: a crop starts anyway.
        press(c.get(), from);
        QCOMPARE(canvas_of(c).document().selected(), -1);
        QVERIFY(canvas_of(c).controller().shape() && canvas_of(c).controller().shape()->tool == Tool::Crop);
        move(c.get(), to);
        release(c.get(), to);
        QCOMPARE(spy.count(), cut.isValid() ? 1 : 0);
        QCOMPARE(c->screenshot().size(), cut.isValid() ? cut : QSize(400, 300));
        QCOMPARE(c->size(), c->screenshot().size());
        QCOMPARE(c->annotations().size(), kept);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), cut.isValid() ? 1 : 0);
        QVERIFY(!canvas_of(c).controller().shape());
    }

    // After a crop the picture looks as it did inside the cut, but its annotations are still
    // annotations, moved by the cut's top-left, to select and edit; undo brings the whole
    // picture back with them, and the canvas follows the picture's size at its zoom.
    void crop_keeps_the_annotations_editable_data() {
        QTest::addColumn<double>("zoom");
        QTest::newRow("zoom 1") << 1.0;
        QTest::newRow("zoom 2") << 2.0;
    }
    void crop_keeps_the_annotations_editable() {
        QFETCH(double, zoom);
        auto c = make_canvas(200, 200, zoom);
        const QList<Annotation> drawn{
            Annotation(Tool::Rect, QColor(0, 255, 0), 6, {QPointF(20, 20), QPointF(180, 180)}),
            Annotation(Tool::Text, QColor(0, 0, 255), 6, {QPointF(40, 60)}, QStringLiteral("kept"), 30),
            Annotation(Tool::Arrow, QColor(255, 0, 0), 6, {QPointF(120, 150), QPointF(190, 190)})};
        set_annotations(canvas_of(c), drawn);
        const QImage before = c->render_to_image();
        c->select(0);  // the handles must not reach the picture
        c->set_tool(Tool::Crop);
        QSignalSpy changed(c.get(), &AnnotationCanvas::screenshot_changed);
        drag(c.get(), QPointF(10, 10) * zoom, QPointF(100, 100) * zoom);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(c->screenshot().size(), QSize(90, 90));
        QCOMPARE(c->size(), QSize(90, 90) * zoom);
        // The arrow lies wholly outside the cut and is gone; the others moved with it.
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(c->annotations()[0].points, QList<QPointF>({QPointF(10, 10), QPointF(170, 170)}));
        QCOMPARE(c->annotations()[1].points, QList<QPointF>({QPointF(30, 50)}));
        QCOMPARE(canvas_of(c).document().selected(), -1);
        QCOMPARE(c->render_to_image(), before.copy(10, 10, 90, 90));
        // Still an annotation: a press on the rectangle's edge selects it.
        c->set_tool(Tool::Arrow);
        press(c.get(), QPointF(50, 10) * zoom);
        release(c.get(), QPointF(50, 10) * zoom);
        QCOMPARE(canvas_of(c).document().selected(), 0);

        c->undo();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toBool(), false);
        QCOMPARE(c->screenshot().size(), QSize(200, 200));
        QCOMPARE(c->size(), QSize(200, 200) * zoom);
        QCOMPARE(c->annotations(), drawn);
        QCOMPARE(c->render_to_image(), before);
        c->redo();
        QCOMPARE(changed.count(), 3);
        QCOMPARE(c->screenshot().size(), QSize(90, 90));
        QCOMPARE(c->annotations().size(), 2);
    }

    void badge_is_placed_on_press() {
        auto c = make_canvas();
        c->set_tool(Tool::Number);
        QSignalSpy added(c.get(), &AnnotationCanvas::annotation_added);
        press(c.get(), QPointF(50, 60));
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(added.count(), 1);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 1);
        move(c.get(), QPointF(90, 120));  // no drag follows
        release(c.get(), QPointF(90, 120));
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].points, QList<QPointF>{QPointF(50, 60)});
        QCOMPARE(c->annotations()[0].number, 1);
        QCOMPARE(canvas_of(c).document().next_number(), 2);
        QCOMPARE(canvas_of(c).document().selected(), 0);
        // A second click on the badge selects it and places nothing.
        QTest::mouseClick(c.get(), Qt::LeftButton, {}, QPoint(55, 60));
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(canvas_of(c).document().next_number(), 2);
        // A click elsewhere places badge 2.
        QTest::mouseClick(c.get(), Qt::LeftButton, {}, QPoint(200, 200));
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(c->annotations()[1].number, 2);
        QCOMPARE(canvas_of(c).document().selected(), 1);
    }

    void double_click_on_empty_space_places_one_badge() {
        auto c = make_canvas();
        c->set_tool(Tool::Number);
        QTest::mouseDClick(c.get(), Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(canvas_of(c).document().next_number(), 2);
        QCOMPARE(canvas_of(c).document().selected(), 0);
    }

    void double_click_elsewhere_acts_as_press() {
        // Off any text, a double-click with the arrow tool starts a drag like a press.
        auto c = make_canvas();
        press(c.get(), QPointF(10, 10));
        release(c.get(), QPointF(10, 10));
        send_mouse(c.get(), QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, {});
        QVERIFY(canvas_of(c).controller().shape().has_value());
        move(c.get(), QPointF(60, 10));
        release(c.get(), QPointF(60, 10));
        QCOMPARE(c->annotations().size(), 1);
    }

    void other_buttons_are_ignored_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }
    void other_buttons_are_ignored() {
        QFETCH(int, button);
        const auto b = Qt::MouseButton(button);
        for (const Tool tool : {Tool::Arrow, Tool::Number, Tool::Crop, Tool::Text}) {
            auto c = make_canvas();
            append_annotation(canvas_of(c), Annotation(Tool::Blur, kDefaultColor, 6, {QPointF(0, 0), QPointF(50, 50)}));
            c->set_tool(tool);
            press(c.get(), QPointF(100, 100), b);
            move(c.get(), QPointF(150, 150), {}, b);
            release(c.get(), QPointF(150, 150), b);
            press(c.get(), QPointF(20, 20), b);  // on the blur
            release(c.get(), QPointF(20, 20), b);
            send_mouse(c.get(), QEvent::MouseButtonDblClick, QPointF(120, 120), b, b, {});
            QCOMPARE(c->annotations().size(), 1);
            QVERIFY(!canvas_of(c).controller().shape());
            QVERIFY(!canvas_of(c).controller().shape().has_value());
            QCOMPARE(canvas_of(c).document().selected(), -1);
            QVERIFY(!c->has_active_text());
            QCOMPARE(canvas_of(c).document().undo_stack().size(), 0);
        }
    }

    void press_on_annotation_selects_instead_of_drawing() {
        auto c = make_canvas();
        append_annotation(canvas_of(c), Annotation(Tool::Blur, kDefaultColor, 6, {QPointF(50, 50), QPointF(150, 150)}));
        append_annotation(canvas_of(c),
                          Annotation(Tool::Rect, kDefaultColor, 6, {QPointF(200, 50), QPointF(350, 250)}));
        c->set_tool(Tool::Pen);
        // Inside the blur: select it and move it.
        press(c.get(), QPointF(100, 100));
        QCOMPARE(canvas_of(c).document().selected(), 0);
        QVERIFY(!canvas_of(c).controller().shape().has_value());
        move(c.get(), QPointF(120, 110));
        release(c.get(), QPointF(120, 110));
        COMPARE_POINT(c->annotations()[0].points.first(), QPointF(70, 60));
        // Inside the rectangle, away from its border: a new stroke.
        drag(c.get(), QPointF(270, 150), QPointF(280, 160));
        QCOMPARE(c->annotations().size(), 3);
        QCOMPARE(c->annotations()[2].tool, Tool::Pen);
    }

    void press_on_handle_starts_handle_drag() {
        auto c = make_canvas();
        append_annotation(canvas_of(c), Annotation(Tool::Rect, kDefaultColor, 6, {QPointF(10, 10), QPointF(50, 50)}));
        c->select(0);
        press(c.get(), QPointF(12, 11));
        QCOMPARE(canvas_of(c).controller().drag_mode(), DragMode::Handle);
        move(c.get(), QPointF(60, 70));
        release(c.get(), QPointF(60, 70));
        const QRectF box = normalized_box(c->annotations()[0].points.first(), c->annotations()[0].points.last());
        QCOMPARE(box, QRectF(50, 50, 10, 20));
        QCOMPARE(canvas_of(c).controller().drag_mode(), DragMode::None);
    }

    // The pen and the highlighter repaint only the rectangle of the new segment, padded by
    // (4 x width + 10) x zoom + 2 screen pixels; other tools repaint everything.
    void freehand_repaints_only_the_new_segment_data() {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRect>("expected");
        // The segment from (101, 101) to (120, 90) in image pixels, width 6: pad 36 at zoom 1.
        QTest::newRow("pen zoom 1") << Tool::Pen << 1.0 << QRect(101 - 36, 90 - 36, 19 + 72, 11 + 72);
        QTest::newRow("marker zoom 1") << Tool::Marker << 1.0 << QRect(101 - 36, 90 - 36, 19 + 72, 11 + 72);
        // pad = trunc(34 * 0.5) + 2 = 19; x from trunc(50.5) = 50 to 60, y from 45 to trunc(50.5) = 50.
        QTest::newRow("pen zoom 0.5") << Tool::Pen << 0.5 << QRect(50 - 19, 45 - 19, 10 + 38, 5 + 38);
        QTest::newRow("rect zoom 1") << Tool::Rect << 1.0 << QRect(0, 0, 400, 300);
    }
    void freehand_repaints_only_the_new_segment() {
        QFETCH(Tool, tool);
        QFETCH(double, zoom);
        QFETCH(QRect, expected);
        auto c = make_canvas(400, 300, zoom);
        c->set_tool(tool);
        QVERIFY(QTest::qWaitForWindowExposed(c.get()));
        press(c.get(), QPointF(100, 100) * zoom);
        move(c.get(), QPointF(101, 101) * zoom);
        QApplication::processEvents();
        PaintSpy spy;
        c->installEventFilter(&spy);
        move(c.get(), QPointF(120, 90) * zoom);
        QTRY_VERIFY(!spy.rects.isEmpty());
        c->removeEventFilter(&spy);
        QCOMPARE(spy.rects.size(), 1);
        QCOMPARE(spy.rects[0], expected & c->rect());
    }

    // A drag is finished by the tool and the annotation it started with.  A tool chosen during a
    // drag counts from the next press: the result is that of the whole drag with the tool chosen
    // after the release.  A change of the selection, or a keyboard edit of it, during a drag on
    // an existing annotation ends that drag where it stands: the result is that of a release
    // where the key came, followed by the key.
    void keys_during_a_drag_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("cut");
        QStringList kinds;
        for (const Tool t :
             {Tool::Arrow, Tool::Line, Tool::Rect, Tool::Ellipse, Tool::Pen, Tool::Marker, Tool::Blur, Tool::Crop})
            kinds << tool_id(t);
        for (const QString& kind : kinds + QStringList{"move", "pending", "handle"})
            for (const ToolRow& row : tool_table())
                QTest::addRow("%s drag, tool %s", qPrintable(kind), row.id)
                    << kind << QStringLiteral("tool ") + QLatin1String(row.id) << false;
        for (const char* kind : {"move", "pending", "handle"})
            for (const char* key : {"select last", "duplicate", "delete", "nudge", "deselect", "undo", "redo"})
                QTest::addRow("%s drag, %s", kind, key) << QString(kind) << QString(key) << true;
    }
    void keys_during_a_drag() {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        QFETCH(bool, cut);
        const Outcome got = run(kind, key, true, cut);
        const Outcome want = run(kind, key, false, cut);
        QCOMPARE(got.annotations, want.annotations);
        QCOMPARE(got.selected, want.selected);
        QCOMPARE(got.undo_steps, want.undo_steps);
        QCOMPARE(got.tool, want.tool);
        QCOMPARE(got.crops, want.crops);
        QVERIFY(got.idle);
    }

    void cursors_follow_tool_and_hover() {
        auto c = make_canvas();
        QCOMPARE(c->cursor().shape(), Qt::CrossCursor);
        c->set_tool(Tool::Text);
        QCOMPARE(c->cursor().shape(), Qt::IBeamCursor);
        c->set_tool(Tool::TextBold);
        QCOMPARE(c->cursor().shape(), Qt::IBeamCursor);
        c->set_tool(Tool::Rect);
        QCOMPARE(c->cursor().shape(), Qt::CrossCursor);

        append_annotation(canvas_of(c),
                          Annotation(Tool::Rect, kDefaultColor, 6, {QPointF(100, 100), QPointF(200, 200)}));
        append_annotation(canvas_of(c), Annotation(Tool::Line, kDefaultColor, 6, {QPointF(250, 50), QPointF(350, 50)}));
        c->select(0);
        const QList<std::pair<QPointF, Qt::CursorShape>> cases{
            {{101, 101}, Qt::SizeFDiagCursor}, {{199, 101}, Qt::SizeBDiagCursor}, {{101, 199}, Qt::SizeBDiagCursor},
            {{199, 199}, Qt::SizeFDiagCursor}, {{150, 100}, Qt::SizeAllCursor},   {{300, 52}, Qt::SizeAllCursor},
            {{150, 150}, Qt::CrossCursor},     {{10, 10}, Qt::CrossCursor}};
        for (const auto& [pos, shape] : cases) {
            move(c.get(), pos, {}, Qt::NoButton);
            QVERIFY2(
                c->cursor().shape() == shape,
                qPrintable(QStringLiteral("at (%1, %2): %3").arg(pos.x()).arg(pos.y()).arg(int(c->cursor().shape()))));
        }
        // The selected line's ends show the move cursor.
        c->select(1);
        move(c.get(), QPointF(250, 50), {}, Qt::NoButton);
        QCOMPARE(c->cursor().shape(), Qt::SizeAllCursor);
        // Drawing leaves the cursor as it was at the press.
        move(c.get(), QPointF(10, 10), {}, Qt::NoButton);
        press(c.get(), QPointF(10, 10));
        move(c.get(), QPointF(150, 100));
        QCOMPARE(c->cursor().shape(), Qt::CrossCursor);
        release(c.get(), QPointF(150, 100));
    }
};

QTEST_MAIN(TestCanvasInteraction)
#include "test_canvas_interaction.moc"
