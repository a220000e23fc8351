#pragma once
// One tool's button on the toolbar; the active tool is shown by an accent-blue background.

#include <QPushButton>
#include <QString>

namespace folvane {

class ToolButton : public QPushButton {
    Q_OBJECT
public:
    ToolButton(const QString& tool_name, const QString& tooltip, QWidget* parent = nullptr);

    // Sets the check state and exchanges the style sheet.
    void set_active(bool active);

    const QString tool_name;

private:
    void _set_style(bool active);
};

}  // namespace folvane
