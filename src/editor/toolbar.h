#pragma once
// The strip along the bottom of an editor window: colour, line width, the thirteen tools, the zoom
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

inline constexpr int kToolbarHeight = 44;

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
    QColor current_color() const { return current_color_; }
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
    // The menu's "Pin to Screen", "Copy Text" and "Redact Secrets" entries.
    void pin_clicked();
    void copy_text_clicked();
    void redact_secrets_clicked();

private:
    void on_tool(Tool tool);
    void show_picker();
    void on_color(const QColor& color);
    void on_size(int index);

    QMap<Tool, ToolButton*> buttons_;
    Tool current_tool_ = Tool::Arrow;
    QColor current_color_;
    ColorSwatch* swatch_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    QPushButton* menu_btn_ = nullptr;
    std::unique_ptr<ColorPickerPopup> picker_;  // a top-level popup, owned here
};

}  // namespace folvane
