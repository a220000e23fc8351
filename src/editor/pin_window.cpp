#include "editor/pin_window.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace folvane {

PinWindow::PinWindow(const QPixmap& image)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), image_(image) {
    setObjectName(QStringLiteral("pin_window"));
    setWindowTitle(QStringLiteral("Folvane Pin"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    resize(zoomed_size());
}

QSize PinWindow::zoomed_size() const {
    // One image pixel on one device pixel at zoom 1, whatever the screen's ratio.
    const double scale = zoom_ / devicePixelRatioF();
    return QSize(std::max(1, int(std::lround(image_.width() * scale))),
                 std::max(1, int(std::lround(image_.height() * scale))));
}

void PinWindow::set_zoom(double zoom, QPoint anchor) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_)
        return;
    const double ratio = zoom / zoom_;
    zoom_ = zoom;
    const QPoint global_anchor = pos() + anchor;
    const QPoint moved(int(std::lround(anchor.x() * ratio)), int(std::lround(anchor.y() * ratio)));
    resize(zoomed_size());
    move(global_anchor - moved);
    update();
}

void PinWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
    p.drawPixmap(rect(), image_);
    // A thin frame tells the pin from the desktop it shows.
    p.setPen(QColor(QString::fromLatin1(palette::kAccent)));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PinWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    drag_offset_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
}

void PinWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_)
        move(event->globalPosition().toPoint() - drag_offset_);
}

void PinWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
}

void PinWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        close();
}

void PinWindow::wheelEvent(QWheelEvent* event) {
    // 120 is one notch of a wheel; a touchpad sends parts of one.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        set_zoom(zoom_ * std::pow(kWheelStep, notches), event->position().toPoint());
    event->accept();
}

void PinWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

}  // namespace folvane
