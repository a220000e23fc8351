#pragma once
// The small window that shows a scrolling capture's progress ("1,840 px") and how to stop it
// ("Esc or click to stop").  It sits beside the region, never over it, so no grab sees it; on
// X11 it holds the keyboard while it is shown, so Escape reaches it whichever window has the
// focus (the wheel notches the capture sends are pointer events and pass).

#include <QRect>
#include <QSize>
#include <QWidget>

class QLabel;

namespace folvane {

// Where a window of `size` goes beside `region` inside `screen`: below it, else above, else to
// its right, else to its left (each centred on the region where it fits); a rectangle that
// overlaps the region only when none of the four fits on the screen.
QRect scroll_indicator_place(const QRect& region, QSize size, const QRect& screen);

class ScrollIndicator : public QWidget {
    Q_OBJECT
public:
    // `region` in the desktop's logical coordinates.
    explicit ScrollIndicator(const QRect& region);
    ~ScrollIndicator() override;

    void set_height(int pixels);
    // Shows it beside the region and takes the keyboard.
    void start();

signals:
    void stop_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void grab_keyboard(int tries_left);

    QRect region_;
    bool grabbing_ = false;
    QLabel* height_ = nullptr;
};

}  // namespace folvane
