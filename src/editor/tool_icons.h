#pragma once
// The line drawings on the toolbar's tool buttons, painted at run time.

#include <QColor>
#include <QIcon>
#include <QString>

namespace folvane {

// Paints the icon of tool `name` into a transparent size x size pixmap (device pixel ratio 1):
// margin 3, thin antialiased strokes in `color`.  An unknown name gives a fully transparent icon.
QIcon _make_tool_icon(const QString& name, int size = 22, const QColor& color = QColor(200, 200, 200));

}  // namespace folvane
