#pragma once
// The countdown before a delayed capture: a small dark square with the seconds left, in the
// bottom-right corner of the primary screen, above other windows and never taking the focus.
// It hides itself before it reports the end, so that the capture never contains it.

#include <QWidget>

class QTimer;

namespace folvane {

class CountdownWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 64;

    explicit CountdownWindow(int seconds);

    // Shows the first number and starts counting.
    void start();
    int seconds_left() const { return left_; }

signals:
    // The count reached zero and the window is hidden (the X server has been told; a compositor
    // may need a frame more to drop it).  The window deletes itself afterwards.
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    int left_;
    QTimer* timer_ = nullptr;
};

}  // namespace folvane
