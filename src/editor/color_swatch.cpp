#include "editor/color_swatch.h"

#include "base/logging.h"

#include <QMouseEvent>
#include <QPainter>

namespace folvane {

ColorSwatch::ColorSwatch(const QColor& initial, int size, QWidget* parent) : QWidget(parent), color(initial) {
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::set_color(const QColor& c) {
    color = c;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    guarded(lcEditor(), "ColorSwatch paintEvent error", [&] {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(80, 80, 80), 1));
        p.setBrush(color);
        p.drawRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 3, 3);
    });
}

// Clicks act on press, so the popup opens as soon as the button goes down.
void ColorSwatch::mousePressEvent(QMouseEvent* event) {
    guarded(lcEditor(), "ColorSwatch mousePressEvent error", [&] {
        if (event->button() == Qt::LeftButton)
            emit clicked();
    });
}

}  // namespace folvane
