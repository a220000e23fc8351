#include "editor/tool_button.h"

#include "editor/tool_icons.h"

namespace folvane {

namespace {
const QString INACTIVE_STYLE = QStringLiteral(
    "QPushButton{background:transparent;border:none;border-radius:4px;}QPushButton:hover{background:#444;}");
const QString ACTIVE_STYLE = QStringLiteral(
    "QPushButton{background:#0078d4;border:none;border-radius:4px;}QPushButton:hover{background:#1a8ae6;}");
}  // namespace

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

void ToolButton::_set_style(bool active) { setStyleSheet(active ? ACTIVE_STYLE : INACTIVE_STYLE); }

}  // namespace folvane
