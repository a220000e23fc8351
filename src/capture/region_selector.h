#pragma once
// The full-screen overlay of a region capture: the frozen screenshot shown dimmed, a rectangle
// dragged out with the left button shown at full brightness with a blue border and its size in
// image pixels.  On release the rectangle is cut out of the full-resolution image.

#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

#include "capture/selection_geometry.h"

namespace folvane {

class RegionSelector : public QWidget {
    Q_OBJECT
public:
    // `screenshot` is a screenshot image (physical pixels, device pixel ratio 1.0).  The overlay
    // covers the virtual desktop; the caller connects both signals and calls showFullScreen().
    explicit RegionSelector(const QPixmap& screenshot);

    const QPixmap& full_res() const { return _full_res; }
    const QPixmap& display() const { return _display; }
    const QPixmap& dimmed() const { return _dimmed; }
    std::optional<QPoint> origin() const { return _origin; }
    std::optional<QPoint> current() const { return _current; }
    bool selecting() const { return _selecting; }
    double sx() const { return _sx; }
    double sy() const { return _sy; }

    // The selection in overlay units; empty before the first left press.
    QRect selection() const;
    // The size label as painted; empty without a selection.
    QString label_text() const;
    // The label box as painted; empty without a selection.
    QRect label_box() const;

signals:
    void region_selected(const QPixmap& image);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Layout {
        QRect rect;          // the selection; empty without one
        QString text;        // the size label
        QRect box;           // the label's box
        QPoint text_origin;  // baseline start of the label text
        QRect label_area;    // box and text together, with room for antialiasing
    };

    Layout _layout() const;
    static SelectionFootprint _footprint(const Layout& layout) { return {layout.rect, layout.label_area}; }
    // Schedules a repaint of what differs between the picture on screen and the current state.
    void _refresh();

    QPixmap _full_res;
    QPixmap _display;
    QPixmap _dimmed;
    std::optional<QPoint> _origin;
    std::optional<QPoint> _current;
    bool _selecting = false;
    double _sx = 1.0;
    double _sy = 1.0;
    QFont _label_font;
    SelectionFootprint _shown;  // what the picture on screen (or already scheduled) shows
};

}  // namespace folvane
