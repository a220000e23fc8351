/*
 * Places and runs the progress window. start() sizes it, looks for a spot clear of the region,
 * shows it and then tries for the keyboard, repeating on a timer until the grab succeeds or the
 * tries run out. Escape and mouse presses both become stop_requested(); ending the capture is left
 * to whoever is connected, and the destructor gives a held keyboard back.
 */
#include "capture/scroll_indicator.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "base/logging.h"

namespace folvane {

namespace {
constexpr int kGap = 8;
constexpr int kGrabTries = 20;
constexpr int kGrabRetryMs = 50;
}  // namespace

QRect scroll_indicator_place(const QRect& region, QSize size, const QRect& screen) {
    const int centre_x = region.center().x() - size.width() / 2;
    const int centre_y = region.center().y() - size.height() / 2;
    // QRect's right() and bottom() are the last pixel inside, hence the + 1. A 400 x 300 region at
    // (100, 100) has bottom() 399 and centre x 299, so a 200 x 50 window goes below it at (199,
    // 408), or above it at (199, 42).
    const QRect candidates[] = {
        QRect(QPoint(centre_x, region.bottom() + 1 + kGap), size),
        QRect(QPoint(centre_x, region.top() - kGap - size.height()), size),
        QRect(QPoint(region.right() + 1 + kGap, centre_y), size),
        QRect(QPoint(region.left() - kGap - size.width(), centre_y), size),
    };
    for (QRect r : candidates) {
        // Slide along the region's side to stay on the screen.
        if (r.left() < screen.left())
            r.moveLeft(screen.left());
        if (r.right() > screen.right())
            r.moveRight(screen.right());
        if (r.top() < screen.top())
            r.moveTop(screen.top());
        if (r.bottom() > screen.bottom())
            r.moveBottom(screen.bottom());
        // Sliding can push a candidate back onto the region, so overlap is tested afterwards: with
        // the screen ending at row 429, that window moves up from 408 to 380, covers the region's
        // row 399 and is passed over.
        if (screen.contains(r) && !r.intersects(region))
            return r;
    }
    return QRect(screen.topLeft(), size);
}

ScrollIndicator::ScrollIndicator(const QRect& region)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus),
      region_(region) {
    setObjectName(QStringLiteral("scroll_indicator"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    height_ = new QLabel(this);
    height_->setObjectName(QStringLiteral("scroll_height"));
    auto* hint = new QLabel(QStringLiteral("Esc or click to stop"), this);
    layout->addWidget(height_);
    layout->addWidget(hint);
    setStyleSheet(
        QStringLiteral("ScrollIndicator { background: #202020; border: 1px solid #3d8ee8; } "
                       "QLabel { color: white; }"));
    // Set here so that adjustSize() in start() measures a real text.
    set_height(region.height());
}

ScrollIndicator::~ScrollIndicator() {
    if (grabbing_ && windowHandle())
        windowHandle()->setKeyboardGrabEnabled(false);
}

void ScrollIndicator::set_height(int pixels) {
    height_->setText(QStringLiteral("Scrolling capture: %1 px").arg(QLocale::system().toString(pixels)));
}

void ScrollIndicator::start() {
    adjustSize();
    // Wide enough for the height to grow without the window growing over the region.
    resize(std::max(width(), fontMetrics().horizontalAdvance(QStringLiteral("Scrolling capture: 00,000,000 px")) + 30),
           height());
    QScreen* screen = QGuiApplication::screenAt(region_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, the area is the window's own size at the region's corner, so that
    // corner is where it lands.
    const QRect area = screen ? screen->geometry() : QRect(region_.topLeft(), size());
    setGeometry(scroll_indicator_place(region_, size(), area));
    show();
    raise();
    grab_keyboard(kGrabTries);
}

void ScrollIndicator::grab_keyboard(int tries_left) {
    // The X server refuses the grab until the window is mapped, which comes a moment after show().
    QWindow* window = windowHandle();
    // Starting from kGrabTries = 20 this makes up to 21 attempts 50 ms apart, about a second.
    // Running out is no error, since a click still asks for the stop.
    if (window && window->setKeyboardGrabEnabled(true)) {
        grabbing_ = true;
        return;
    }
    if (tries_left > 0)
        QTimer::singleShot(kGrabRetryMs, this, [this, tries_left] { grab_keyboard(tries_left - 1); });
    else
        qCInfo(lcApp) << "Scrolling capture: no keyboard grab; Escape works while the indicator has the focus";
}

void ScrollIndicator::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit stop_requested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScrollIndicator::mousePressEvent(QMouseEvent* event) {
    emit stop_requested();
    QWidget::mousePressEvent(event);
}

}  // namespace folvane
