// The document and the controller alone, without a widget: each edit's undo step, selection and
// badge numbering, and a drag that ends with the tool and the annotation it started with.

#include "canvas/canvas_controller.h"
#include "canvas/canvas_document.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace folvane;

namespace {

using Edit = std::function<void(CanvasDocument&)>;

// A rectangle, badge 1 and a text; the next badge is number 2.
CanvasDocument three_annotations() {
    CanvasDocument d(QPixmap(200, 100));
    d.load({Annotation(Tool::Rect, Qt::red, 6, {QPointF(10, 10), QPointF(50, 40)}),
            Annotation(Tool::Number, Qt::blue, 6, {QPointF(80, 20)}, {}, 24, 1),
            Annotation(Tool::Text, Qt::black, 4, {QPointF(20, 80)}, QStringLiteral("note"), 22)},
           2);
    return d;
}

}  // namespace

Q_DECLARE_METATYPE(Edit)

class TestCanvasDocument : public QObject {
    Q_OBJECT
private slots:
    // Every edit: how many annotations it leaves, the undo steps it takes, the badge number
    // after it and the selection; one undo brings back the document as it was, number included.
    void edits_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("next_number");
        QTest::addColumn<int>("selected_after");
        const Annotation arrow(Tool::Arrow, Qt::red, 6, {QPointF(0, 0), QPointF(30, 30)});
        QTest::newRow("add") << -1 << Edit([=](CanvasDocument& d) { QCOMPARE(d.add(arrow), 3); }) << 4 << 1 << 2 << -1;
        QTest::newRow("add a badge: numbered") << -1 << Edit([](CanvasDocument& d) {
            d.add(Annotation(Tool::Number, Qt::red, 6, {QPointF(5, 5)}, {}, 24, 99));
            QCOMPARE(d.annotations().last().number, 2);
        }) << 4 << 1 << 3 << -1;
        QTest::newRow("take the text") << 2 << Edit([](CanvasDocument& d) {
            QCOMPARE(d.take(2)->text, QStringLiteral("note"));
        }) << 2 << 1 << 2 << -1;
        QTest::newRow("take out of range")
            << 2 << Edit([](CanvasDocument& d) { QVERIFY(!d.take(3)); }) << 3 << 0 << 2 << 2;
        QTest::newRow("delete the badge: its number back")
            << 1 << Edit([](CanvasDocument& d) { QVERIFY(d.delete_selected()); }) << 2 << 1 << 1 << -1;
        QTest::newRow("delete the rectangle")
            << 0 << Edit([](CanvasDocument& d) { QVERIFY(d.delete_selected()); }) << 2 << 1 << 2 << -1;
        QTest::newRow("duplicate the badge: the next number") << 1 << Edit([](CanvasDocument& d) {
            QVERIFY(d.duplicate_selected());
            QCOMPARE(d.annotations().last().number, 2);
            QCOMPARE(d.annotations().last().points.first(), QPointF(95, 35));
        }) << 4 << 1 << 3 << 3;
        QTest::newRow("nudge") << 0 << Edit([](CanvasDocument& d) {
            QVERIFY(d.nudge_selected(-3, 2));
            QCOMPARE(d.annotations().first().points, QList<QPointF>({QPointF(7, 12), QPointF(47, 42)}));
        }) << 3 << 1 << 2 << 0;
        QTest::newRow("same colour: no step")
            << 0 << Edit([](CanvasDocument& d) { QVERIFY(!d.set_selected_color(Qt::red)); }) << 3 << 0 << 2 << 0;
        QTest::newRow("new colour") << 0 << Edit([](CanvasDocument& d) {
            QVERIFY(d.set_selected_color(Qt::green));
            QCOMPARE(d.annotations().first().color, QColor(Qt::green));
        }) << 3 << 1 << 2 << 0;
        QTest::newRow("text width: its font follows") << 2 << Edit([](CanvasDocument& d) {
            QVERIFY(d.set_selected_width(14));
            QCOMPARE(d.annotations().last().font_size, 56);
        }) << 3 << 1 << 2 << 2;
        QTest::newRow("edits without a selection") << 5 << Edit([](CanvasDocument& d) {
            QVERIFY(!d.delete_selected() && !d.duplicate_selected() && !d.nudge_selected(1, 1));
            QVERIFY(!d.set_selected_color(Qt::green) && !d.set_selected_width(2));
        }) << 3 << 0 << 2 << 5;
    }
    void edits() {
        QFETCH(int, selected);
        QFETCH(Edit, edit);
        QFETCH(int, count);
        QFETCH(int, steps);
        QFETCH(int, next_number);
        QFETCH(int, selected_after);
        CanvasDocument d = three_annotations();
        const CanvasSnapshot before = d.snapshot();
        d.select(selected);
        edit(d);
        QCOMPARE(d.annotations().size(), count);
        QCOMPARE(d.undo_stack().size(), steps);
        QCOMPARE(d.next_number(), next_number);
        QCOMPARE(d.selected(), selected_after);
        QCOMPARE(d.undo(), steps > 0);
        QCOMPARE(d.annotations(), before.annotations);
        QCOMPARE(d.next_number(), before.next_number);
        QCOMPARE(d.selected(), -1);
    }

    void history_keeps_fifty_steps_and_a_new_edit_forgets_the_redo() {
        CanvasDocument d = three_annotations();
        d.select(0);
        for (int i = 0; i < 60; ++i)
            d.nudge_selected(1, 0);
        QCOMPARE(d.undo_stack().size(), CanvasDocument::kUndoLimit);
        QCOMPARE(d.undo_stack().first().annotations.first().points.first(), QPointF(20, 10));
        QVERIFY(d.undo() && d.undo());
        QCOMPARE(d.redo_stack().size(), 2);
        QVERIFY(d.redo());
        d.select(1);
        d.nudge_selected(0, 1);
        QVERIFY(d.redo_stack().isEmpty());
        QVERIFY(!d.redo());
    }

    // A drag belongs to its press: a tool chosen meanwhile waits for the next press, and a
    // keyboard edit of the dragged annotation ends the drag where it stands.
    void a_drag_keeps_its_tool_and_ends_with_a_keyboard_edit() {
        CanvasDocument d(QPixmap(400, 300));
        CanvasController c(d);
        QSignalSpy added(&c, &CanvasController::annotation_added);
        c.set_tool(Tool::Rect);
        c.press(QPointF(100, 100));
        c.set_tool(Tool::Ellipse);
        c.move(QPointF(160, 150), {});
        c.release(QPointF(160, 150));
        QCOMPARE(added.size(), 1);
        QCOMPARE(d.annotations().first().tool, Tool::Rect);
        QCOMPARE(d.selected(), 0);
        QCOMPARE(c.tool(), Tool::Ellipse);

        for (const auto& key : QList<std::function<void()>>{[&] { c.nudge_selected(1, 0); }, [&] { c.deselect(); },
                                                            [&] { c.undo(); }, [&] { c.duplicate_selected(); }}) {
            d.load({Annotation(Tool::Rect, Qt::red, 6, {QPointF(100, 100), QPointF(160, 150)})});
            c.press(QPointF(100, 125));  // on the left edge
            c.move(QPointF(120, 125), {});
            QCOMPARE(c.drag_mode(), DragMode::Move);
            key();
            QCOMPARE(c.drag_mode(), DragMode::None);
            const QList<Annotation> after_key = d.annotations();
            c.move(QPointF(200, 200), {});
            c.release(QPointF(200, 200));
            QCOMPARE(d.annotations(), after_key);
        }
    }
};

QTEST_MAIN(TestCanvasDocument)
#include "test_canvas_document.moc"
