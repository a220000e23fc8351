#pragma once
// The line drawings on the toolbar's tool buttons, painted at run time.

#include "canvas/tool.h"

#include <QColor>
#include <QIcon>

namespace folvane {

// Paints the icon of `tool` (its row's painter) into a transparent size x size pixmap (device
// pixel ratio 1): margin 3, thin antialiased strokes in `color`.
QIcon make_tool_icon(Tool tool, int size = 22, const QColor& color = QColor(200, 200, 200));

}  // namespace folvane
