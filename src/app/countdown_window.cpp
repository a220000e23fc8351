#include "app/countdown_window.h"

#include "editor/notification.h"
#include "ui/theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace folvane {

CountdownWindow::CountdownWindow(int seconds)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      left_(seconds) {
    setObjectName(QStringLiteral("capture_countdown"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kSide, kSide);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
}

void CountdownWindow::start() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(toast_target_pos(screen->availableGeometry(), size()));
    show();
    timer_->start();
}

void CountdownWindow::tick() {
    if (--left_ > 0) {
        update();
        return;
    }
    timer_->stop();
    hide();
    emit finished();
    close();
}

void CountdownWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, QColor(30, 30, 30, 230));
    p.setPen(QPen(QColor(QString::fromLatin1(palette::kAccent)), 2));
    p.drawPath(path);
    QFont font = p.font();
    font.setPixelSize(kSide / 2);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, QString::number(left_));
}

}  // namespace folvane
