#pragma once
// A screenshot pinned to the screen: a frameless window above all others that shows the image
// and nothing else.  Drag it to move it, turn the wheel to zoom (around the pointer), Escape or a
// double-click closes it.  It belongs to no editor: any number of pins stay after their editors
// close, each deleting itself when closed.

#include <QPixmap>
#include <QPoint>
#include <QWidget>

namespace folvane {

class PinWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 8.0;
    static constexpr double kWheelStep = 1.15;  // zoom factor per wheel notch

    // `image` in physical pixels; shown at its own size on a screen of any ratio.
    explicit PinWindow(const QPixmap& image);

    double zoom() const { return zoom_; }
    // Sets the zoom (clamped) and resizes the window so that `anchor` (a point in the window)
    // stays over the same pixel of the image.
    void set_zoom(double zoom, QPoint anchor = {});

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSize zoomed_size() const;

    QPixmap image_;
    double zoom_ = 1.0;
    QPoint drag_offset_;  // pointer position within the window at the press
    bool dragging_ = false;
};

}  // namespace folvane
