#pragma once
// The program's one look: the palette and every style sheet its windows use.  Style sheets are
// written with palette tokens (@accent@, @window@, ...) that are replaced by the palette's colours
// once, so a colour is changed in one place.

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;
class QStyle;

namespace folvane {

// --- palette ----------------------------------------------------------------------------------

namespace palette {
// Buttons, selected items and focus frames.
inline constexpr char kAccent[] = "#0078d4";
inline constexpr char kAccentHover[] = "#1a8ae6";
inline constexpr char kAccentPressed[] = "#005a9e";
// Window and panel backgrounds.
inline constexpr char kWindow[] = "#1e1e1e";
inline constexpr char kPanel[] = "#2a2a2a";
// Text on those backgrounds, and text that cannot be used now.
inline constexpr char kText[] = "#dddddd";
inline constexpr char kBrightText[] = "#eeeeee";
inline constexpr char kDisabledText[] = "#808080";
// Buttons of Qt's own dialogs, and the frame of a check box or radio button (at least 3:1
// against the window and panel backgrounds, so an unchecked box is seen).
inline constexpr char kButton[] = "#3a3a3a";
inline constexpr char kIndicatorFrame[] = "#8a8a8a";
}  // namespace palette

// The frame of a selected annotation in the editor.
inline const QColor kSelectionFrameColor(0, 120, 212);
// The region selector's border and the app icon's tile.
inline const QColor kOverlayBorderColor(0, 120, 255);
// The first annotation colour of a new editor: the red of the colour grid.
inline const QColor kDefaultAnnotationColor(255, 59, 48);

// Toast icons: glyph colour and circle colour per kind.
inline constexpr char kToastSuccessColor[] = "#4cd964";
inline constexpr char kToastSuccessCircle[] = "#2a3a2a";
inline constexpr char kToastErrorColor[] = "#ff3b30";
inline constexpr char kToastErrorCircle[] = "#3a2a2a";
inline constexpr char kToastInfoColor[] = "#007aff";
inline constexpr char kToastInfoCircle[] = "#2a2a3a";

// --- style sheets -----------------------------------------------------------------------------

// The dark style of the two settings dialogs.  The upload server dialog uses all of it; the
// preferences dialog uses the first kPreferencesStyleRules rules (up to the hover shade of the
// primary button).
inline constexpr const char* kDarkStyleRules[] = {
    "QDialog { background: @window@; color: #ddd; }",
    "QWidget { background: @window@; }",
    "QLabel { color: #ccc; font-size: 12px; background: transparent; }",
    "QLineEdit, QSpinBox, QComboBox { background: @panel@; color: #eee; border: 1px solid #444; "
    "border-radius: 4px; padding: 6px 10px; font-size: 12px; selection-background-color: @accent@; }",
    "QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border-color: @accent@; }",
    "QComboBox::drop-down { border: none; padding-right: 8px; }",
    "QComboBox QAbstractItemView { background: @panel@; color: #eee; border: 1px solid #444; "
    "selection-background-color: @accent@; }",
    "QGroupBox { color: #aaa; border: 1px solid #3a3a3a; border-radius: 6px; margin-top: 12px; "
    "padding-top: 20px; font-weight: bold; }",
    "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 6px; }",
    "QCheckBox { color: #ccc; spacing: 6px; }",
    "QCheckBox::indicator { width: 16px; height: 16px; }",
    "QPushButton { background: #3a3a3a; color: #ddd; border: 1px solid #555; border-radius: 4px; "
    "padding: 8px 16px; font-size: 12px; }",
    "QPushButton:hover { background: #444; border-color: #666; }",
    "QPushButton#primary { background: @accent@; color: #fff; border: none; font-weight: bold; }",
    "QPushButton#primary:hover { background: @accent-hover@; }",
    "QPushButton#danger { background: #3a2020; color: #ff6b6b; border-color: #553333; }",
    "QPushButton#danger:hover { background: #4a2525; }",
    "QListWidget { background: @panel@; color: #ddd; border: 1px solid #3a3a3a; border-radius: 4px; "
    "outline: none; }",
    "QListWidget::item { padding: 8px 12px; border-bottom: 1px solid #333; }",
    "QListWidget::item:selected { background: @accent@; color: #fff; }",
    "QListWidget::item:hover { background: #353535; }",
    "QScrollArea { border: none; background: @window@; }",
    "QStackedWidget { background: @window@; }",
    "QFrame#separator { background: #3a3a3a; }",
};

inline constexpr int kDarkStyleRuleCount = int(sizeof(kDarkStyleRules) / sizeof(kDarkStyleRules[0]));
inline constexpr int kPreferencesStyleRules = 15;

// The arrows of spin boxes and combo boxes that the rules above give a border: once a style
// sheet draws a control's frame, Qt draws no arrow that the sheet does not name.  The arrows
// are images of the program (src/ui/images), light on @panel@ and dimmed where a step is not
// possible.  Both dialogs get all of these rules.
inline constexpr const char* kDarkControlRules[] = {
    "QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 20px; border: none; "
    "background: transparent; }",
    "QSpinBox::up-button { subcontrol-position: top right; }",
    "QSpinBox::down-button { subcontrol-position: bottom right; }",
    "QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: #3a3a3a; }",
    "QSpinBox::up-arrow { image: url(:/folvane/theme/arrow-up.xpm); width: 9px; height: 5px; }",
    "QSpinBox::down-arrow { image: url(:/folvane/theme/arrow-down.xpm); width: 9px; height: 5px; }",
    "QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off { image: url(:/folvane/theme/arrow-up-off.xpm); }",
    "QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off { image: url(:/folvane/theme/arrow-down-off.xpm); }",
    "QComboBox::down-arrow { image: url(:/folvane/theme/arrow-down.xpm); width: 9px; height: 5px; }",
    "QComboBox::down-arrow:disabled { image: url(:/folvane/theme/arrow-down-off.xpm); }",
};

// The first `rules` rules, then every rule of kDarkControlRules, one per line, with the palette
// filled in.
QString dark_style(int rules = kDarkStyleRuleCount);

// The editor window: its background and its scroll area.
QString editor_window_style();
QString editor_scroll_style();
// The editor toolbar: its background, the Upload button, the menu button and its menu.
QString toolbar_style();
QString upload_button_style();
QString menu_button_style();
QString toolbar_menu_style();
// A tool button, checked and not.
QString tool_button_style(bool active);
// The colour grid popup, whose object name is kColorPopupName; nothing inside it is styled.
inline constexpr char kColorPopupName[] = "color_popup";
QString color_popup_style();

// `sheet` with every palette token replaced by its colour.
QString themed(const char* sheet);

// --- the whole program ------------------------------------------------------------------------

// The palette of every widget that no style sheet colours: Qt's own dialogs (message boxes,
// file, colour and input dialogs), combo box lists, menus and tooltips.  Dark, with text at a
// contrast of at least 4.5:1 on each of its backgrounds (WCAG relative luminance).
QPalette dark_palette();

// The rules for the whole program that a palette cannot give: the tooltip's frame, and the
// buttons and arrows of spin boxes whose own style sheet gives them a border.
QString application_style();

// Qt's Fusion style, which paints with the palette, with check box and radio button indicators
// drawn in colours that show on dark backgrounds (Fusion's own frame is the window colour made
// darker, which vanishes on a dark window).  The caller owns it.
QStyle* make_application_style();

// Puts the style, the palette and the application style sheet on `app`.  Called once, right
// after the application object is made and before any window exists.
void apply_theme(QApplication& app);

}  // namespace folvane
