#pragma once
// The strip along the bottom of an editor window: colour, line width, the eleven tools, the zoom
// read-out, Save, Upload and a menu.  The tool buttons follow the tool table (canvas/tool.h).  It only shows the user's
// choices; everything it does leaves through its signals.

#include "canvas/tool.h"

#include <QColor>
#include <QMap>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;

namespace folvane {

class ColorPickerPopup;
class ColorSwatch;
class ToolButton;

inline constexpr int TOOLBAR_HEIGHT = 44;

class AnnotationToolbar : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationToolbar(QWidget* parent = nullptr);
    ~AnnotationToolbar() override;

    // Highlights the button of `tool` and no other; emits nothing.
    void set_active_tool(Tool tool);
    // Shows zoom x 100, truncated toward zero, followed by "%".
    void set_zoom_level(double zoom);

    // The current choices, as shown.
    Tool current_tool() const { return current_tool_; }
    QColor current_color() const { return _current_color; }
    int current_width() const;

signals:
    void tool_selected(folvane::Tool tool);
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
    void _on_tool(Tool tool);
    void _show_picker();
    void _on_color(const QColor& color);
    void _on_size(int index);

    QMap<Tool, ToolButton*> _buttons;
    Tool current_tool_ = Tool::Arrow;
    QColor _current_color;
    ColorSwatch* _swatch = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _zoom_label = nullptr;
    QPushButton* _menu_btn = nullptr;
    std::unique_ptr<ColorPickerPopup> _picker;  // a top-level popup, owned here
};

}  // namespace folvane
