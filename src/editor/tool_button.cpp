#include "editor/tool_button.h"

#include "editor/tool_icons.h"
#include "ui/theme.h"

namespace folvane {

ToolButton::ToolButton(const QString& tool_name_, const QString& tooltip, QWidget* parent)
    : QPushButton(parent), tool_name(tool_name_) {
    setFixedSize(36, 36);
    setIcon(_make_tool_icon(tool_name));
    setIconSize(QSize(22, 22));
    setToolTip(tooltip);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    _set_style(false);
}

void ToolButton::set_active(bool active) {
    setChecked(active);
    _set_style(active);
}

void ToolButton::_set_style(bool active) { setStyleSheet(tool_button_style(active)); }

}  // namespace folvane
