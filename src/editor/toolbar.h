#pragma once
// The strip along the bottom of an editor window: colour, line width, the eleven tools, the zoom
// read-out, Save, Upload and a menu.  It only shows the user's choices; everything it does
// leaves through its signals.

#include <QColor>
#include <QMap>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <utility>

class QLabel;
class QPushButton;
class QSlider;

namespace folvane {

class ColorPickerPopup;
class ColorSwatch;
class ToolButton;

inline constexpr int TOOLBAR_HEIGHT = 44;

struct ToolEntry {
    const char* name;
    const char* tooltip;
};

// The tool buttons in their order on the toolbar; the letters are the editor's shortcuts.
inline constexpr std::array<ToolEntry, 11> TOOLS{{
    {"arrow", "Arrow (A)"},
    {"pen", "Pen (P)"},
    {"rect", "Rectangle (R)"},
    {"line", "Line (L)"},
    {"ellipse", "Ellipse (E)"},
    {"marker", "Highlighter (M)"},
    {"text", "Text (T)"},
    {"textbold", "Bold Text (Shift+T)"},
    {"blur", "Blur (B)"},
    {"crop", "Crop (C)"},
    {"number", "Numbering (N)"},
}};

class AnnotationToolbar : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationToolbar(QWidget* parent = nullptr);
    ~AnnotationToolbar() override;

    // Highlights the button of `name` and no other; emits nothing.
    void set_active_tool(const QString& name);
    // Shows zoom x 100, truncated toward zero, followed by "%".
    void set_zoom_level(double zoom);

    // The current choices, as shown.
    QString current_tool() const;
    QColor current_color() const { return _current_color; }
    int current_width() const;

signals:
    void tool_selected(const QString& name);
    void color_changed(const QColor& color);
    void width_changed(int width);
    void save_clicked();
    void upload_clicked();
    void settings_clicked();
    void preferences_clicked();
    // The menu's "Copy to Clipboard" entry; the editor window connects it to its copy command.
    void copy_clicked();
    // The menu's "Pin to Screen" and "Copy Text" entries.
    void pin_clicked();
    void copy_text_clicked();

private:
    void _on_tool(const QString& name);
    void _show_picker();
    void _on_color(const QColor& color);
    void _on_size(int index);

    QMap<QString, ToolButton*> _buttons;
    QColor _current_color;
    ColorSwatch* _swatch = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _zoom_label = nullptr;
    QPushButton* _menu_btn = nullptr;
    std::unique_ptr<ColorPickerPopup> _picker;  // a top-level popup, owned here
};

}  // namespace folvane
