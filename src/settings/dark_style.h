#pragma once
// The dark style sheet of the two settings dialogs.  The upload server dialog uses all of it;
// the preferences dialog uses the first PREFERENCES_STYLE_RULES rules (up to the hover shade of
// the primary button).

#include <QString>

namespace folvane {

inline constexpr const char* DARK_STYLE_RULES[] = {
    "QDialog { background: #1e1e1e; color: #ddd; }",
    "QWidget { background: #1e1e1e; }",
    "QLabel { color: #ccc; font-size: 12px; background: transparent; }",
    "QLineEdit, QSpinBox, QComboBox { background: #2a2a2a; color: #eee; border: 1px solid #444; "
    "border-radius: 4px; padding: 6px 10px; font-size: 12px; selection-background-color: #0078d4; }",
    "QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border-color: #0078d4; }",
    "QComboBox::drop-down { border: none; padding-right: 8px; }",
    "QComboBox QAbstractItemView { background: #2a2a2a; color: #eee; border: 1px solid #444; "
    "selection-background-color: #0078d4; }",
    "QGroupBox { color: #aaa; border: 1px solid #3a3a3a; border-radius: 6px; margin-top: 12px; "
    "padding-top: 20px; font-weight: bold; }",
    "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 6px; }",
    "QCheckBox { color: #ccc; spacing: 6px; }",
    "QCheckBox::indicator { width: 16px; height: 16px; }",
    "QPushButton { background: #3a3a3a; color: #ddd; border: 1px solid #555; border-radius: 4px; "
    "padding: 8px 16px; font-size: 12px; }",
    "QPushButton:hover { background: #444; border-color: #666; }",
    "QPushButton#primary { background: #0078d4; color: #fff; border: none; font-weight: bold; }",
    "QPushButton#primary:hover { background: #1a8ae6; }",
    "QPushButton#danger { background: #3a2020; color: #ff6b6b; border-color: #553333; }",
    "QPushButton#danger:hover { background: #4a2525; }",
    "QListWidget { background: #2a2a2a; color: #ddd; border: 1px solid #3a3a3a; border-radius: 4px; "
    "outline: none; }",
    "QListWidget::item { padding: 8px 12px; border-bottom: 1px solid #333; }",
    "QListWidget::item:selected { background: #0078d4; color: #fff; }",
    "QListWidget::item:hover { background: #353535; }",
    "QScrollArea { border: none; background: #1e1e1e; }",
    "QStackedWidget { background: #1e1e1e; }",
    "QFrame#separator { background: #3a3a3a; }",
};

inline constexpr int DARK_STYLE_RULE_COUNT = int(sizeof(DARK_STYLE_RULES) / sizeof(DARK_STYLE_RULES[0]));
inline constexpr int PREFERENCES_STYLE_RULES = 15;

// The first `rules` rules, one per line.
QString dark_style(int rules = DARK_STYLE_RULE_COUNT);

// The whole style sheet.
extern const QString DARK_STYLE;

}  // namespace folvane
