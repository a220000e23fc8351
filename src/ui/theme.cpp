#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>

namespace folvane {

QString themed(const char* sheet) {
    QString s = QString::fromLatin1(sheet);
    s.replace(QLatin1String("@accent-hover@"), QLatin1String(palette::kAccentHover));
    s.replace(QLatin1String("@accent-pressed@"), QLatin1String(palette::kAccentPressed));
    s.replace(QLatin1String("@accent@"), QLatin1String(palette::kAccent));
    s.replace(QLatin1String("@window@"), QLatin1String(palette::kWindow));
    s.replace(QLatin1String("@panel@"), QLatin1String(palette::kPanel));
    return s;
}

QString dark_style(int rules) {
    QString sheet;
    for (int i = 0; i < std::clamp(rules, 0, kDarkStyleRuleCount); ++i)
        sheet += themed(kDarkStyleRules[i]) + QLatin1Char('\n');
    for (const char* rule : kDarkControlRules)
        sheet += themed(rule) + QLatin1Char('\n');
    return sheet;
}

QString editor_window_style() { return themed("QMainWindow{background:@window@;}"); }

QString editor_scroll_style() {
    return themed(
        "QScrollArea{border:none;background:@window@;}"
        "QScrollBar:vertical{background:@panel@;width:10px;border:none;}"
        "QScrollBar::handle:vertical{background:#555;border-radius:5px;min-height:20px;}"
        "QScrollBar:horizontal{background:@panel@;height:10px;border:none;}"
        "QScrollBar::handle:horizontal{background:#555;border-radius:5px;min-width:20px;}"
        "QScrollBar::add-line,QScrollBar::sub-line{height:0;width:0;}");
}

QString toolbar_style() { return themed("background:@panel@;"); }

QString upload_button_style() {
    return themed(
        "QPushButton{background:@accent@;color:#fff;border:none;border-radius:4px;font-size:13px;font-weight:bold;}"
        "QPushButton:hover{background:@accent-hover@;}QPushButton:pressed{background:@accent-pressed@;}");
}

QString menu_button_style() {
    return themed(
        "QPushButton{background:#444;color:#ccc;border:none;border-radius:4px;font-size:16px;}"
        "QPushButton:hover{background:#555;}");
}

QString toolbar_menu_style() {
    return themed(
        "QMenu{background:@panel@;color:#ddd;border:1px solid #444;border-radius:4px;padding:4px;}"
        "QMenu::item{padding:6px 20px;}QMenu::item:selected{background:@accent@;}"
        // Without this rule the menu's colour would paint the disabled version line like the others.
        "QMenu::item:disabled{color:#777;}");
}

QString tool_button_style(bool active) {
    if (active)
        return themed(
            "QPushButton{background:@accent@;border:none;border-radius:4px;}"
            "QPushButton:hover{background:@accent-hover@;}");
    return themed(
        "QPushButton{background:transparent;border:none;border-radius:4px;}QPushButton:hover{background:#444;}");
}

QString color_popup_style() {
    // The popup alone (by its object name, kColorPopupName): the colour dialog it opens is its
    // child and would take a plain QFrame rule to every label it has.
    return themed("QFrame#color_popup{background:#3a3a3a;border:1px solid #555;border-radius:6px;padding:8px;}");
}

// ---------------------------------------------------------------- the whole program

QPalette dark_palette() {
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const char* color, const char* disabled = nullptr) {
        p.setColor(QPalette::All, role, QColor(QLatin1String(color)));
        if (disabled)
            p.setColor(QPalette::Disabled, role, QColor(QLatin1String(disabled)));
    };
    set(QPalette::Window, palette::kWindow);
    set(QPalette::WindowText, palette::kText, palette::kDisabledText);
    set(QPalette::Base, palette::kPanel, palette::kWindow);
    set(QPalette::AlternateBase, "#333333");
    set(QPalette::Text, palette::kBrightText, palette::kDisabledText);
    set(QPalette::PlaceholderText, "#9a9a9a");
    set(QPalette::Button, palette::kButton);
    set(QPalette::ButtonText, palette::kText, palette::kDisabledText);
    set(QPalette::BrightText, "#ffffff");
    set(QPalette::ToolTipBase, palette::kPanel);
    set(QPalette::ToolTipText, palette::kBrightText);
    set(QPalette::Highlight, palette::kAccent, palette::kButton);
    set(QPalette::HighlightedText, "#ffffff", palette::kDisabledText);
    set(QPalette::Link, "#4ea1ff");
    set(QPalette::LinkVisited, "#b48cff");
    // The shades Fusion draws frames, bevels and separators with.
    set(QPalette::Light, "#4a4a4a");
    set(QPalette::Midlight, "#404040");
    set(QPalette::Mid, "#303030");
    set(QPalette::Dark, "#151515");
    set(QPalette::Shadow, "#000000");
    return p;
}

QString application_style() {
    // Qt draws the tray's balloon itself where the desktop shows no notifications, light yellow
    // unless told: its background is the balloon's Window colour and its labels take the rule's text.
    return themed(
        "QToolTip{color:#eeeeee;background-color:@panel@;border:1px solid #555;padding:3px;}"
        "QBalloonTip{color:#eeeeee;background-color:@panel@;}"
        "QBalloonTip QLabel{color:#eeeeee;}");
}

namespace {

// A square (or circle) indicator frame that shows on the dark backgrounds, filled with the
// accent colour when on.
class ThemeStyle : public QProxyStyle {
public:
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        switch (element) {
        case PE_IndicatorCheckBox:
            draw_indicator(option, painter, false);
            return;
        case PE_IndicatorRadioButton:
            draw_indicator(option, painter, true);
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

private:
    static void draw_indicator(const QStyleOption* option, QPainter* painter, bool round) {
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & State_On;
        const bool partly = option->state & State_NoChange;
        const bool hot = enabled && (option->state & (State_MouseOver | State_HasFocus));
        const int side = std::min(option->rect.width(), option->rect.height());
        const QRectF box = QRectF(option->rect.x() + (option->rect.width() - side) / 2.0,
                                  option->rect.y() + (option->rect.height() - side) / 2.0, side, side)
                               .adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor accent{QLatin1String(palette::kAccent)};
        const QColor frame = !enabled              ? QColor(QLatin1String(palette::kButton))
                             : hot || on || partly ? accent
                                                   : QColor(QLatin1String(palette::kIndicatorFrame));
        const QColor fill = (on || partly) && enabled ? accent : QColor(QLatin1String(palette::kPanel));
        const QColor mark = enabled ? QColor(Qt::white) : QColor(QLatin1String(palette::kDisabledText));

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(frame, 1.0));
        painter->setBrush(fill);
        if (round)
            painter->drawEllipse(box);
        else
            painter->drawRoundedRect(box, 2.5, 2.5);
        if (round && on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            painter->drawEllipse(box.center(), side * 0.2, side * 0.2);
        } else if (on) {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter->setPen(QPen(mark, std::max(1.5, side / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        } else if (partly) {
            painter->setPen(QPen(mark, std::max(1.5, side / 8.0), Qt::SolidLine, Qt::RoundCap));
            painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                              QPointF(box.right() - box.width() * 0.25, box.center().y()));
        }
        painter->restore();
    }
};

}  // namespace

QStyle* make_application_style() { return new ThemeStyle; }

void apply_theme(QApplication& app) {
    // The style first: setting a style puts its own palette on the application.
    QApplication::setStyle(make_application_style());
    const QPalette colors = dark_palette();
    QApplication::setPalette(colors);
    QToolTip::setPalette(colors);
    app.setStyleSheet(application_style());
}

}  // namespace folvane
