#include "editor/tool_icons.h"

#include "canvas/annotation.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

namespace folvane {

namespace {

void draw_text(QPainter& p, int size, const QString& text, int point_size, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(point_size);
    font.setBold(bold);
    p.setFont(font);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
}

void paint_icon(QPainter& p, const QString& name, int size, const QColor& color) {
    const int m = 3;
    const int s = size - 2 * m;

    if (name == tools::Arrow) {
        p.setPen(QPen(color, 2));
        p.drawLine(m + 2, m + s - 2, m + s - 2, m + 2);
        p.drawLine(m + s - 2, m + 2, m + s - 7, m + 2);
        p.drawLine(m + s - 2, m + 2, m + s - 2, m + 7);
    } else if (name == tools::Line) {
        p.setPen(QPen(color, 2.5));
        p.drawLine(m, m + s, m + s, m);
    } else if (name == tools::Rect) {
        p.setPen(QPen(color, 2));
        p.drawRect(m + 1, m + 2, s - 2, s - 4);
    } else if (name == tools::Ellipse) {
        p.setPen(QPen(color, 2));
        p.drawEllipse(m + 1, m + 2, s - 2, s - 4);
    } else if (name == tools::Pen) {
        p.setPen(QPen(color, 2));
        QPainterPath wave(QPointF(m, m + 0.7 * s));
        wave.cubicTo(QPointF(m + 0.3 * s, m), QPointF(m + 0.6 * s, m + s), QPointF(m + s, m + 0.3 * s));
        p.drawPath(wave);
    } else if (name == tools::Marker) {
        p.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(m + 1, m + s - 1, m + s - 1, m + 1);
    } else if (name == tools::Text || name == tools::TextBold) {
        p.setPen(color);
        draw_text(p, size, QStringLiteral("Aa"), 11, name == tools::TextBold);
    } else if (name == tools::Blur) {
        p.setPen(QPen(color, 1.5));
        QColor fill = color;
        fill.setAlpha(50);
        p.setBrush(fill);
        p.drawRoundedRect(m + 1, m + 1, s - 2, s - 2, 3, 3);
        p.setPen(QPen(color, 1));
        for (int i = 0; i < 3; ++i) {
            const int y = m + 5 + 4 * i;
            p.drawLine(m + 4, y, m + s - 4, y);
        }
    } else if (name == tools::Crop) {
        p.setPen(QPen(color, 2));
        p.drawLine(m + 4, m, m + 4, m + s - 4);
        p.drawLine(m, m + s - 4, m + s - 4, m + s - 4);
        p.drawLine(m + s - 4, m + 4, m + s - 4, m + s);
        p.drawLine(m + 4, m + 4, m + s, m + 4);
    } else if (name == tools::Number) {
        p.setPen(QPen(color, 1.5));
        p.setBrush(color);
        p.drawEllipse(m + 1, m + 1, s - 2, s - 2);
        p.setPen(QPen(QColor(40, 40, 40), 1));
        draw_text(p, size, QStringLiteral("1"), 9, true);
    }
}

}  // namespace

QIcon _make_tool_icon(const QString& name, int size, const QColor& color) {
    QPixmap pixmap(size, size);
    pixmap.setDevicePixelRatio(1.0);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(color);
        paint_icon(p, name, size, color);
    }
    return QIcon(pixmap);
}

}  // namespace folvane
