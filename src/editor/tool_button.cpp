#include "editor/tool_button.h"

#include "editor/tool_icons.h"
#include "ui/theme.h"

namespace folvane {

ToolButton::ToolButton(Tool shown, QWidget* parent) : QPushButton(parent), tool(shown) {
    const ToolRow& row = tool_row(tool);
    setFixedSize(36, 36);
    setIcon(make_tool_icon(tool));
    setIconSize(QSize(22, 22));
    setToolTip(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(row.label), QString::fromLatin1(row.shortcut)));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    set_style(false);
}

void ToolButton::set_active(bool active) {
    setChecked(active);
    set_style(active);
}

void ToolButton::set_style(bool active) { setStyleSheet(tool_button_style(active)); }

}  // namespace folvane
