#include "ui/theme.h"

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
    return themed("QFrame{background:#3a3a3a;border:1px solid #555;border-radius:6px;padding:8px;}");
}

}  // namespace folvane
