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
        QTest::newRow("add several: one step") << -1 << Edit([=](CanvasDocument& d) {
            d.add_all({arrow, Annotation(Tool::Number, Qt::red, 6, {QPointF(5, 5)}), arrow});
            QCOMPARE(d.annotations().at(3), arrow);
            QCOMPARE(d.annotations().at(4).number, 2);
        }) << 6 << 1 << 3 << -1;
        QTest::newRow("add none: no step") << 1 << Edit([](CanvasDocument& d) { d.add_all({}); }) << 3 << 0 << 2 << 1;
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

    // A crop cuts the screenshot (clipped to the image) with one undo step; the annotations
    // move by its top-left, and those that draw nothing inside it go.  Undo brings back the
    // picture itself (the same pixels, not a copy) with its annotations; redo cuts again.
    void crop_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("cut");  // empty: no crop
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("inside") << QRect(200, 100, 150, 120) << QRect(200, 100, 150, 120) << QList<int>{1, 2};
        QTest::newRow("beyond the edge") << QRect(200, 100, 500, 500) << QRect(200, 100, 200, 200)
                                         << QList<int>{1, 2, 3};
        QTest::newRow("the whole picture") << QRect(0, 0, 400, 300) << QRect(0, 0, 400, 300) << QList<int>{0, 1, 2, 3};
        QTest::newRow("wholly outside") << QRect(400, 0, 50, 50) << QRect() << QList<int>{0, 1, 2, 3};
        QTest::newRow("empty") << QRect(10, 10, 0, 20) << QRect() << QList<int>{0, 1, 2, 3};
    }
    void crop() {
        QFETCH(QRect, area);
        QFETCH(QRect, cut);
        QFETCH(QList<int>, kept);
        QImage image(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 100 + (y / 256) * 50));
        CanvasDocument d(QPixmap::fromImage(image));
        const QList<Annotation> drawn{Annotation(Tool::Rect, Qt::red, 2, {QPointF(20, 20), QPointF(60, 60)}),
                                      Annotation(Tool::Line, Qt::red, 6, {QPointF(150, 150), QPointF(250.5, 160)}),
                                      Annotation(Tool::Number, Qt::blue, 6, {QPointF(300, 200)}, {}, 24, 1),
                                      Annotation(Tool::Pixelate, Qt::red, 6, {QPointF(360, 250), QPointF(390, 290)})};
        d.load(drawn, 2);
        d.select(1);
        const qint64 original = d.screenshot().cacheKey();

        QCOMPARE(d.crop(area), !cut.isEmpty());
        if (cut.isEmpty()) {
            QCOMPARE(d.screenshot().cacheKey(), original);
            QCOMPARE(d.annotations(), drawn);
            QVERIFY(d.undo_stack().isEmpty());
            return;
        }
        QCOMPARE(d.screenshot().size(), cut.size());
        QCOMPARE(d.screenshot().devicePixelRatio(), 1.0);
        QCOMPARE(d.screenshot().toImage(), image.copy(cut));
        QList<Annotation> expected;
        for (const int i : kept) {
            Annotation a = drawn[i];
            for (QPointF& p : a.points)
                p -= QPointF(cut.topLeft());
            expected << a;
        }
        QCOMPARE(d.annotations(), expected);
        QCOMPARE(d.selected(), -1);
        QCOMPARE(d.next_number(), 2);
        QCOMPARE(d.undo_stack().size(), 1);
        const qint64 cropped = d.screenshot().cacheKey();

        QVERIFY(d.undo());
        QCOMPARE(d.screenshot().cacheKey(), original);
        QCOMPARE(d.annotations(), drawn);
        QVERIFY(d.redo());
        QCOMPARE(d.screenshot().cacheKey(), cropped);
        QCOMPARE(d.annotations(), expected);
    }

    // Crops and edits come back in the order they were made: an edit after a crop is undone
    // first (on the cut picture), then the crop; two crops undo one at a time.
    void crops_and_edits_undo_in_order() {
        CanvasDocument d(QPixmap(400, 300));
        QVERIFY(d.crop(QRect(100, 100, 200, 150)));
        d.add(Annotation(Tool::Arrow, Qt::red, 6, {QPointF(60, 60), QPointF(90, 70)}));
        QVERIFY(d.crop(QRect(50, 50, 100, 50)));
        QCOMPARE(d.screenshot().size(), QSize(100, 50));
        QCOMPARE(d.annotations().first().points.first(), QPointF(10, 10));

        const struct {
            QSize size;
            qsizetype annotations;
        } undone[] = {{QSize(200, 150), 1}, {QSize(200, 150), 0}, {QSize(400, 300), 0}};
        for (const auto& step : undone) {
            QVERIFY(d.undo());
            QCOMPARE(d.screenshot().size(), step.size);
            QCOMPARE(d.annotations().size(), step.annotations);
        }
        QVERIFY(!d.undo());
        for (int i = 2; i >= 0; --i) {
            QCOMPARE(d.screenshot().size(), undone[i].size);
            QVERIFY(d.redo());
        }
        QCOMPARE(d.screenshot().size(), QSize(100, 50));
        QCOMPARE(d.annotations().first().points.first(), QPointF(10, 10));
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
