#include "canvas/annotation.h"
#include "common/readability.h"
#include "editor/color_picker_popup.h"
#include "editor/color_swatch.h"
#include "editor/tool_button.h"
#include "editor/toolbar.h"
#include "ui/theme.h"

#include <QtTest>

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolTip>

using namespace folvane;
using namespace folvane::test;

namespace {

const QString kActiveStyle = QStringLiteral(
    "QPushButton{background:#0078d4;border:none;border-radius:4px;}QPushButton:hover{background:#1a8ae6;}");
const QString kInactiveStyle = QStringLiteral(
    "QPushButton{background:transparent;border:none;border-radius:4px;}QPushButton:hover{background:#444;}");

// Records every signal of a toolbar, in order, as "name(argument)".
struct SignalLog {
    QStringList entries;
    explicit SignalLog(AnnotationToolbar& t) {
        QObject::connect(&t, &AnnotationToolbar::tool_selected,
                         [this](Tool tool) { entries << "tool(" + tool_id(tool) + ")"; });
        QObject::connect(&t, &AnnotationToolbar::color_changed,
                         [this](const QColor& c) { entries << "color(" + c.name() + ")"; });
        QObject::connect(&t, &AnnotationToolbar::width_changed,
                         [this](int w) { entries << "width(" + QString::number(w) + ")"; });
        QObject::connect(&t, &AnnotationToolbar::save_clicked, [this] { entries << "save"; });
        QObject::connect(&t, &AnnotationToolbar::upload_clicked, [this] { entries << "upload"; });
        QObject::connect(&t, &AnnotationToolbar::settings_clicked, [this] { entries << "settings"; });
        QObject::connect(&t, &AnnotationToolbar::preferences_clicked, [this] { entries << "preferences"; });
        QObject::connect(&t, &AnnotationToolbar::copy_clicked, [this] { entries << "copy"; });
        QObject::connect(&t, &AnnotationToolbar::redact_secrets_clicked, [this] { entries << "redact secrets"; });
    }
};

QList<ToolButton*> tool_buttons_left_to_right(AnnotationToolbar& t) {
    QList<ToolButton*> buttons = t.findChildren<ToolButton*>();
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    return buttons;
}

ToolButton* button_of(AnnotationToolbar& t, Tool tool) {
    for (ToolButton* b : t.findChildren<ToolButton*>())
        if (b->tool == tool)
            return b;
    return nullptr;
}
ToolButton* button_of(AnnotationToolbar& t, const QString& id) { return button_of(t, *tool_from_id(id)); }

ColorPickerPopup* the_picker() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<ColorPickerPopup*>(w))
            return p;
    return nullptr;
}

void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

class TestToolbar : public QObject {
    Q_OBJECT
private slots:
    // The look the program gives every window (its palette, style and application rules).
    void initTestCase() { apply_theme(*qApp); }

    void initial_state_and_layout() {
        AnnotationToolbar t;
        SignalLog log(t);
        t.resize(1000, kToolbarHeight);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QCoreApplication::processEvents();

        QCOMPARE(t.height(), 44);
        QCOMPARE(t.current_tool(), Tool::Arrow);
        QCOMPARE(t.current_color(), QColor(255, 59, 48));
        QCOMPARE(t.current_width(), 6);
        QCOMPARE(t.findChild<QSlider*>("width_slider")->value(), 2);
        QCOMPARE(t.findChild<QLabel*>("zoom_label")->text(), QStringLiteral("100%"));
        QCOMPARE(t.findChild<ColorSwatch*>("color_swatch")->color, QColor(255, 59, 48));

        // The thirteen tools in their order, with their tooltips; only "arrow" is shown active.
        const QList<ToolButton*> buttons = tool_buttons_left_to_right(t);
        const QStringList ids{"arrow",    "pen",  "rect",     "line",   "ellipse", "marker", "text",
                              "textbold", "blur", "pixelate", "redact", "crop",    "number"};
        const QStringList tooltips{"Arrow (A)",       "Pen (P)",  "Rectangle (R)",       "Line (L)", "Ellipse (E)",
                                   "Highlighter (M)", "Text (T)", "Bold Text (Shift+T)", "Blur (B)", "Pixelate (X)",
                                   "Redact (K)",      "Crop (C)", "Numbering (N)"};
        QCOMPARE(buttons.size(), ids.size());
        for (qsizetype i = 0; i < ids.size(); ++i) {
            QCOMPARE(tool_id(buttons[int(i)]->tool), ids[i]);
            QCOMPARE(buttons[int(i)]->toolTip(), tooltips[i]);
            QCOMPARE(buttons[int(i)]->size(), QSize(36, 36));
            QCOMPARE(buttons[int(i)]->styleSheet(), i == 0 ? kActiveStyle : kInactiveStyle);
        }

        // Left to right: swatch, slider, tools, (stretch), zoom, Save, Upload, menu at the right edge.
        auto* swatch = t.findChild<ColorSwatch*>("color_swatch");
        auto* slider = t.findChild<QSlider*>("width_slider");
        auto* zoom = t.findChild<QLabel*>("zoom_label");
        auto* save = t.findChild<QPushButton*>("save_button");
        auto* upload = t.findChild<QPushButton*>("upload_button");
        auto* menu = t.findChild<QPushButton*>("menu_button");
        QCOMPARE(swatch->geometry(), QRect(8, 8, 28, 28));
        QVERIFY(swatch->x() < slider->x() && slider->x() < buttons.first()->x());
        QVERIFY(buttons.last()->geometry().right() + 50 < zoom->x());  // the stretch
        QVERIFY(zoom->x() < save->x() && save->x() < upload->x() && upload->x() < menu->x());
        QCOMPARE(menu->geometry().right(), t.width() - 8 - 1);
        QCOMPARE(save->size(), QSize(60, 30));
        QCOMPARE(upload->size(), QSize(80, 30));
        QCOMPARE(menu->size(), QSize(30, 30));
        QCOMPARE(slider->width(), 80);
        QCOMPARE(zoom->width(), 48);

        QCOMPARE(log.entries, QStringList());
    }

    void slider_emits_once_per_position_passed() {
        AnnotationToolbar t;
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        SignalLog log(t);
        auto* slider = t.findChild<QSlider*>("width_slider");
        const int y = slider->height() / 2;
        const int mid = slider->width() / 2;

        // Drag the handle from the middle to the right end, a pixel at a time.
        send_mouse(slider, QEvent::MouseButtonPress, {mid, y}, Qt::LeftButton);
        for (int x = mid + 1; x <= slider->width() + 10; ++x)
            send_mouse(slider, QEvent::MouseMove, {x, y}, Qt::LeftButton);
        QCOMPARE(log.entries, QStringList({"width(9)", "width(14)"}));
        // ... and back to the middle.
        for (int x = slider->width() + 10; x >= mid; --x)
            send_mouse(slider, QEvent::MouseMove, {x, y}, Qt::LeftButton);
        send_mouse(slider, QEvent::MouseButtonRelease, {mid, y}, Qt::NoButton);
        QCOMPARE(log.entries, QStringList({"width(9)", "width(14)", "width(9)", "width(6)"}));
        QCOMPARE(t.current_width(), 6);

        log.entries.clear();
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(log.entries, QStringList({"width(2)"}));
    }

    void choosing_a_tool_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("active");
        QTest::newRow("another tool") << QStringList{"rect"} << QStringList{"tool(rect)"} << "rect";
        QTest::newRow("the active tool again") << QStringList{"arrow"} << QStringList{"tool(arrow)"} << "arrow";
        QTest::newRow("twice the same") << QStringList{"blur", "blur"} << QStringList{"tool(blur)", "tool(blur)"}
                                        << "blur";
        QTest::newRow("two tools") << QStringList{"number", "textbold"} << QStringList{"tool(number)", "tool(textbold)"}
                                   << "textbold";
    }
    void choosing_a_tool() {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, expected);
        QFETCH(QString, active);
        AnnotationToolbar t;
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        SignalLog log(t);
        // The toolbar reports the tool only after its buttons show the choice.
        QStringList active_at_signal;
        connect(&t, &AnnotationToolbar::tool_selected, [&] { active_at_signal << tool_id(t.current_tool()); });
        for (const QString& name : clicks)
            QTest::mouseClick(button_of(t, name), Qt::LeftButton);
        QCOMPARE(log.entries, expected);
        QCOMPARE(active_at_signal, clicks);
        for (ToolButton* b : t.findChildren<ToolButton*>()) {
            QCOMPARE(b->isChecked(), tool_id(b->tool) == active);
            QCOMPARE(b->styleSheet(), tool_id(b->tool) == active ? kActiveStyle : kInactiveStyle);
        }
    }

    void set_active_tool_emits_nothing() {
        AnnotationToolbar t;
        SignalLog log(t);
        t.set_active_tool(Tool::Crop);
        QCOMPARE(t.current_tool(), Tool::Crop);
        QCOMPARE(button_of(t, Tool::Crop)->styleSheet(), kActiveStyle);
        QCOMPARE(button_of(t, Tool::Arrow)->styleSheet(), kInactiveStyle);
        t.set_active_tool(Tool::Number);
        QCOMPARE(t.current_tool(), Tool::Number);
        for (ToolButton* b : t.findChildren<ToolButton*>())
            QCOMPARE(b->styleSheet(), b->tool == Tool::Number ? kActiveStyle : kInactiveStyle);
        QCOMPARE(log.entries, QStringList());
    }

    void zoom_label_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.15 truncates") << 1.15 << "114%";
        QTest::newRow("0.1") << 0.1 << "10%";
        QTest::newRow("5.0") << 5.0 << "500%";
        QTest::newRow("1.0") << 1.0 << "100%";
        QTest::newRow("0.42166") << 1324.0 / 2880.0 << "45%";
        QTest::newRow("0.999") << 0.999 << "99%";
    }
    void zoom_label() {
        QFETCH(double, zoom);
        QFETCH(QString, text);
        AnnotationToolbar t;
        t.set_zoom_level(zoom);
        QCOMPARE(t.findChild<QLabel*>("zoom_label")->text(), text);
    }

    void palette_colour() {
        AnnotationToolbar t;
        t.move(100, 400);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        SignalLog log(t);
        auto* swatch = t.findChild<ColorSwatch*>("color_swatch");
        ColorPickerPopup* picker = the_picker();
        QVERIFY(picker);
        QVERIFY(!picker->isVisible());

        // Only the left button opens the popup, on press.
        QTest::mousePress(swatch, Qt::RightButton);
        QVERIFY(!picker->isVisible());
        QTest::mousePress(swatch, Qt::LeftButton);
        QVERIFY(picker->isVisible());
        QTest::mouseRelease(swatch, Qt::LeftButton);

        // Left-aligned with the swatch, its bottom edge 4 pixels above the swatch's top edge.
        const QPoint corner = swatch->mapToGlobal(QPoint(0, 0));
        QCOMPARE(picker->pos(), QPoint(corner.x(), corner.y() - picker->sizeHint().height() - 4));

        // Ten swatches, five to a row, in palette order.
        QList<ColorSwatch*> entries = picker->findChildren<ColorSwatch*>();
        QCOMPARE(entries.size(), 10);
        std::sort(entries.begin(), entries.end(),
                  [](auto* a, auto* b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(entries[i]->color, kColors[size_t(i)]);
            QCOMPARE(entries[i]->size(), QSize(34, 34));
        }
        QCOMPARE(entries[4]->y(), entries[0]->y());
        QVERIFY(entries[5]->y() > entries[0]->y());

        QTest::mousePress(entries[1], Qt::LeftButton);  // blue
        QCOMPARE(log.entries, QStringList({"color(#007aff)"}));
        QCOMPARE(swatch->color, QColor(0, 122, 255));
        QCOMPARE(t.current_color(), QColor(0, 122, 255));
        QVERIFY(!picker->isVisible());

        // The picker is shown again and again.
        QTest::mousePress(swatch, Qt::LeftButton);
        QVERIFY(picker->isVisible());
        QTest::mousePress(entries[9], Qt::LeftButton);
        QCOMPARE(log.entries, QStringList({"color(#007aff)", "color(#636366)"}));
    }

    void custom_colour_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }
    void custom_colour() {
        QFETCH(bool, accept);
        AnnotationToolbar t;
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        SignalLog log(t);
        QTest::mousePress(t.findChild<ColorSwatch*>("color_swatch"), Qt::LeftButton);
        ColorPickerPopup* picker = the_picker();
        QVERIFY(picker->isVisible());

        QColor initial;
        bool dialog_seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog_seen = true;
            initial = dialog->currentColor();
            if (accept) {
                dialog->setCurrentColor(QColor(12, 34, 56));
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        QTest::mouseClick(picker->findChild<QPushButton*>("custom"), Qt::LeftButton);
        QVERIFY(dialog_seen);
        QCOMPARE(initial, QColor(Qt::white));
        if (accept) {
            QCOMPARE(log.entries, QStringList({"color(#0c2238)"}));
            QCOMPARE(t.current_color(), QColor(12, 34, 56));
            QVERIFY(!picker->isVisible());
        } else {
            QCOMPARE(log.entries, QStringList());
            QCOMPARE(t.current_color(), QColor(255, 59, 48));
        }
    }

    // The "Custom..." colour dialog is a child of the popup: the popup's own frame style (a
    // padded box in the popup's grey) reaches none of its labels, and all its text and arrows
    // can be read.
    void custom_colour_dialog_is_readable() {
        AnnotationToolbar t;
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QTest::mousePress(t.findChild<ColorSwatch*>("color_swatch"), Qt::LeftButton);
        ColorPickerPopup* picker = the_picker();
        QVERIFY(picker->isVisible());
        QStringList text, marks;
        int labels = 0;
        bool dialog_seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog_seen = true;
            QCOMPARE(dialog->parentWidget(), static_cast<QWidget*>(picker));
            for (QLabel* label : dialog->findChildren<QLabel*>())
                labels += label->isVisible() && !label->text().isEmpty();
            text = unreadable_text(dialog);
            marks = hidden_marks(dialog);
            dialog->reject();
        });
        QTest::mouseClick(picker->findChild<QPushButton*>("custom"), Qt::LeftButton);
        QVERIFY(dialog_seen);
        QVERIFY(labels > 0);
        QVERIFY2(text.isEmpty(), qPrintable(text.join(QLatin1Char('\n'))));
        QVERIFY2(marks.isEmpty(), qPrintable(marks.join(QLatin1Char('\n'))));
    }

    // The tool names and keys appear only in the tooltips: each tool button's tooltip, shown as
    // a hover shows it, can be read; so can the toolbar itself.
    void tooltips_and_toolbar_are_readable() {
        AnnotationToolbar t;
        t.resize(1000, kToolbarHeight);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        const QStringList toolbar_text = unreadable_text(&t);
        QVERIFY2(toolbar_text.isEmpty(), qPrintable(toolbar_text.join(QLatin1Char('\n'))));
        for (ToolButton* button : tool_buttons_left_to_right(t)) {
            const QPoint at(button->width() / 2, button->height() / 2);
            QHelpEvent hover(QEvent::ToolTip, at, button->mapToGlobal(at));
            QApplication::sendEvent(button, &hover);
            QWidget* tip = nullptr;
            QTRY_VERIFY([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->inherits("QTipLabel") && w->isVisible() &&
                        static_cast<QLabel*>(w)->text() == button->toolTip())
                        tip = w;
                return tip != nullptr;
            }());
            const QStringList text = unreadable_text(tip);
            QVERIFY2(text.isEmpty(), qPrintable(button->toolTip() + ": " + text.join(QLatin1Char('\n'))));
            QToolTip::hideText();
        }
    }

    void buttons_and_menu_entries_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Save button") << "save_button" << QStringList{"save"};
        QTest::newRow("Upload button") << "upload_button" << QStringList{"upload"};
        QTest::newRow("Upload Settings...") << "Upload Settings..." << QStringList{"settings"};
        QTest::newRow("Preferences...") << "Preferences..." << QStringList{"preferences"};
        QTest::newRow("Copy to Clipboard") << "Copy to Clipboard\tCtrl+C" << QStringList{"copy"};
        QTest::newRow("Save As...") << "Save As...\tCtrl+S" << QStringList{"save"};
        QTest::newRow("Redact Secrets") << "Redact Secrets\tCtrl+Shift+R" << QStringList{"redact secrets"};
    }
    void buttons_and_menu_entries() {
        QFETCH(QString, what);
        QFETCH(QStringList, expected);
        AnnotationToolbar t;
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        SignalLog log(t);
        if (auto* button = t.findChild<QPushButton*>(what)) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QMenu* menu = t.findChild<QPushButton*>("menu_button")->menu();
            QAction* action = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == what)
                    action = a;
            QVERIFY(action);
            action->trigger();
        }
        QCOMPARE(log.entries, expected);
    }

    void menu_entries_in_order() {
        AnnotationToolbar t;
        QMenu* menu = t.findChild<QPushButton*>("menu_button")->menu();
        QVERIFY(menu);
        QCOMPARE(menu->parent(), t.findChild<QPushButton*>("menu_button"));
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
        QCOMPARE(texts, QStringList({"Upload Settings...", "Preferences...", "---", "Copy to Clipboard\tCtrl+C",
                                     "Save As...\tCtrl+S", "Pin to Screen\tCtrl+P", "Copy Text\tCtrl+T",
                                     "Redact Secrets\tCtrl+Shift+R", "---", "Folvane v1.4.0"}));
        // The version line only shows the version; no entry carries a real shortcut of its own.
        QAction* version = menu->actions().last();
        QVERIFY(!version->isEnabled());
        for (QAction* a : menu->actions())
            QVERIFY(a->shortcut().isEmpty());
        SignalLog log(t);
        version->trigger();
        QCOMPARE(log.entries, QStringList());
    }

    // The version line is painted grey, the entries that can be chosen light.
    void version_line_is_greyed_out() {
        AnnotationToolbar t;
        QMenu* menu = t.findChild<QPushButton*>("menu_button")->menu();
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage shot = menu->grab().toImage();
        auto brightest = [&](QAction* a) {
            const QRect r = menu->actionGeometry(a);
            int best = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    best = std::max(best, qGray(shot.pixel(x, y)));
            return best;
        };
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(brightest(actions.first()), 0xdd);
        QVERIFY2(brightest(actions.last()) < 0xaa, qPrintable(QString::number(brightest(actions.last()))));
        menu->hide();
    }

    void popup_goes_with_the_toolbar() {
        QPointer<ColorPickerPopup> picker;
        {
            AnnotationToolbar t;
            picker = the_picker();
            QVERIFY(picker);
            QVERIFY(!picker->parent());
        }
        QVERIFY(picker.isNull());
    }
};

QTEST_MAIN(TestToolbar)
#include "test_toolbar.moc"
