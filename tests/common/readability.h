#pragma once
// Whether what a window shows can be read, measured on the window as it is painted (grab()):
// text of every kind of widget against its own background (at least 4.5:1, WCAG), and the
// marks that are not text (a check box's frame, a spin box's arrows) against theirs (at least
// 3:1).  Each function gives one line per failure, naming the widget, so an empty list is the
// pass.

#include "common/contrast.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace folvane::test {

inline constexpr double kLeastTextContrast = 4.5;
inline constexpr double kLeastMarkContrast = 3.0;

namespace readability_detail {

inline QString name_of(const QWidget* w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    return name;
}

// `rect` of `w` in the pixels of the picture of `window`.
inline QRect in_shot(const QWidget* window, const QWidget* w, const QRect& rect, qreal ratio) {
    const QRect r(w == window ? rect.topLeft() : w->mapTo(window, rect.topLeft()), rect.size());
    return QRect(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)), r.size() * ratio);
}

inline QList<QWidget*> shown_widgets(QWidget* window) {
    QList<QWidget*> all{window};
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisibleTo(window) && w->isEnabled() && w->width() >= 4 && w->height() >= 4)
            all << w;
    return all;
}

// Where the text of `w` is drawn, in `w`'s coordinates; empty when it shows no text.
inline QRect text_area(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().trimmed().isEmpty() || !label->pixmap().isNull() ? QRect() : label->contentsRect();
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->text().isEmpty() ? QRect()
                                     : box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    }
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        return radio->text().isEmpty() ? QRect()
                                       : radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().trimmed().isEmpty() ? QRect() : button->rect();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text().isEmpty() ? QRect() : edit->rect();
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->currentText().isEmpty() || combo->isEditable())
            return {};  // an editable combo's text is its line edit's
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.currentText = combo->currentText();
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        if (!view->model() || view->model()->rowCount(view->rootIndex()) == 0)
            return {};
        return QRect(view->viewport()->mapTo(view, QPoint(0, 0)), view->viewport()->size());
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (group->title().isEmpty())
            return {};
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        return group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    }
    return {};
}

}  // namespace readability_detail

// Every text `window` shows with less than kLeastTextContrast: labels, buttons, check boxes,
// line edits (spin boxes' included), combo boxes, item views (their rows), group box titles and
// menu entries.  Hidden and disabled widgets are left out.
inline QStringList unreadable_text(QWidget* window) {
    using namespace readability_detail;
    const QImage shot = window->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    QStringList failures;
    const auto check = [&](const QWidget* w, const QRect& area, const QString& what) {
        const QRect r = in_shot(window, w, area, ratio);
        if (r.width() < 2 || r.height() < 2)
            return;
        const QColor background = background_of(shot, r);
        const double contrast = strongest_contrast(shot, r, background);
        if (contrast < kLeastTextContrast)
            failures << QStringLiteral("%1 \"%2\": contrast %3 on %4")
                            .arg(name_of(w), what.left(40))
                            .arg(contrast, 0, 'f', 2)
                            .arg(background.name());
    };
    for (QWidget* w : shown_widgets(window)) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            for (QAction* action : menu->actions())
                if (!action->isSeparator() && action->isEnabled() && action->isVisible())
                    check(menu, menu->actionGeometry(action), action->text());
            continue;
        }
        const QRect area = text_area(w);
        if (area.isEmpty())
            continue;
        QString what;
        if (auto* label = qobject_cast<QLabel*>(w))
            what = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            what = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            what = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            what = combo->currentText();
        check(w, area, what);
    }
    return failures;
}

// Every check box or radio button indicator, and every spin box or combo box arrow, that
// `window` shows with less than kLeastMarkContrast against its surroundings (or not at all).
inline QStringList hidden_marks(QWidget* window) {
    using namespace readability_detail;
    const QImage shot = window->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    QStringList failures;
    for (QWidget* w : shown_widgets(window)) {
        QList<std::pair<QRect, QString>> marks;  // in w's coordinates; measured against `around`
        QRect around = w->rect();
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(w);
            option.text = static_cast<QAbstractButton*>(w)->text();
            const bool check = qobject_cast<QCheckBox*>(w);
            marks.append({w->style()->subElementRect(
                              check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, w),
                          QStringLiteral("indicator")});
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.currentText = combo->currentText();
            option.subControls = QStyle::SC_All;
            marks.append({combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo),
                          QStringLiteral("arrow")});
            around = QRect();  // the arrow stands against its own button
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            if (spin->buttonSymbols() == QAbstractSpinBox::NoButtons)
                continue;
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.frame = spin->hasFrame();
            option.subControls = QStyle::SC_All;
            option.buttonSymbols = spin->buttonSymbols();
            // An arrow that cannot be used now is drawn dimmed, as disabled text is.
            option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
            if (auto* whole = qobject_cast<QSpinBox*>(spin); whole && !whole->wrapping())
                option.stepEnabled =
                    (whole->value() < whole->maximum() ? QAbstractSpinBox::StepUpEnabled : QAbstractSpinBox::StepNone) |
                    (whole->value() > whole->minimum() ? QAbstractSpinBox::StepDownEnabled
                                                       : QAbstractSpinBox::StepNone);
            if (option.stepEnabled & QAbstractSpinBox::StepUpEnabled)
                marks.append({spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin),
                              QStringLiteral("up arrow")});
            if (option.stepEnabled & QAbstractSpinBox::StepDownEnabled)
                marks.append({spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, spin),
                              QStringLiteral("down arrow")});
            around = QRect();  // an arrow stands against its own button
        }
        for (const auto& [rect, name] : marks) {
            const QRect r = in_shot(window, w, rect, ratio);
            if (r.width() < 2 || r.height() < 2) {
                failures << QStringLiteral("%1: no %2").arg(name_of(w), name);
                continue;
            }
            const QColor background =
                around.isNull() ? background_of(shot, r) : background_of(shot, in_shot(window, w, around, ratio));
            const double contrast = strongest_contrast(shot, r, background);
            if (contrast < kLeastMarkContrast)
                failures << QStringLiteral("%1 %2: contrast %3 on %4")
                                .arg(name_of(w), name)
                                .arg(contrast, 0, 'f', 2)
                                .arg(background.name());
        }
    }
    return failures;
}

}  // namespace folvane::test
