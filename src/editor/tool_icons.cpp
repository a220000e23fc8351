#include "editor/tool_icons.h"

#include <QPainter>
#include <QPixmap>

namespace folvane {

QIcon make_tool_icon(Tool tool, int size, const QColor& color) {
    QPixmap pixmap(size, size);
    pixmap.setDevicePixelRatio(1.0);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(color);
        tool_row(tool).paint_icon(p, size, color);
    }
    return QIcon(pixmap);
}

}  // namespace folvane
