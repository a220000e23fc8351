#pragma once
// One tool's button on the toolbar; the active tool is shown by an accent-blue background.

#include "canvas/tool.h"

#include <QPushButton>
#include <QString>

namespace folvane {

class ToolButton : public QPushButton {
    Q_OBJECT
public:
    // Its icon and tooltip come from the tool's row.
    explicit ToolButton(Tool shown, QWidget* parent = nullptr);

    // Sets the check state and exchanges the style sheet.
    void set_active(bool active);

    const Tool tool;

private:
    void set_style(bool active);
};

}  // namespace folvane
