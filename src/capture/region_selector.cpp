#include "capture/region_selector.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include "base/logging.h"
#include "capture/capture.h"
#include "platform/system_font.h"
#include "ui/theme.h"

namespace folvane {

namespace {
const QColor DIM_COLOR(0, 0, 0, 100);
const QColor LABEL_BOX_COLOR(0, 0, 0, 160);
const QColor LABEL_TEXT_COLOR(255, 255, 255);
constexpr int LABEL_POINT_SIZE = 9;
// Antialiased glyph edges may reach a little past the font's bounding rectangle.
constexpr int LABEL_TEXT_SLACK = 2;

// Copies the parts of `picture` that lie in `region` to the same place on the painter.
void draw_picture(QPainter& p, const QPixmap& picture, const QRegion& region) {
    for (const QRect& r : region) {
        const QRect part = r.intersected(picture.rect());
        if (!part.isEmpty())
            p.drawPixmap(part.topLeft(), picture, part);
    }
}
}  // namespace

RegionSelector::RegionSelector(const QPixmap& screenshot)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      _full_res(screenshot),
      _label_font(system_font(), LABEL_POINT_SIZE) {
    QRect g = virtual_desktop_geometry();
    if (g.isNull()) {
        if (QScreen* primary = QGuiApplication::primaryScreen())
            g = primary->geometry();
    }
    setGeometry(g);
    setCursor(Qt::CrossCursor);
    // Every repaint covers its whole region with the pictures below.
    setAttribute(Qt::WA_OpaquePaintEvent);

    _sx = double(_full_res.width()) / g.width();
    _sy = double(_full_res.height()) / g.height();
    _display = _full_res.scaled(g.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Qt's vectorised copy and translucent fill beat a hand-written single pass over the pixels
    // (measured at 5120 x 2880 with bench_capture's BM_DimPainter).
    _dimmed = _display.copy();
    {
        QPainter p(&_dimmed);
        p.fillRect(_dimmed.rect(), DIM_COLOR);
    }
}

QRect RegionSelector::selection() const {
    if (!_origin || !_current)
        return {};
    return selection_rect(*_origin, *_current);
}

QString RegionSelector::label_text() const { return _layout().text; }

QRect RegionSelector::label_box() const { return _layout().box; }

RegionSelector::Layout RegionSelector::_layout() const {
    Layout l;
    l.rect = selection();
    if (l.rect.isEmpty())
        return l;
    l.text = size_label_text(l.rect, _sx, _sy);
    // The box is measured with the overlay's own font; the text is then drawn in the smaller
    // label font.
    const QFontMetrics box_metrics(font(), this);
    l.box = label_box_rect(l.rect, box_metrics.horizontalAdvance(l.text), box_metrics.height());
    l.text_origin = label_text_origin(l.box);
    const QFontMetrics text_metrics(_label_font, this);
    const QRect text_rect = text_metrics.boundingRect(l.text).translated(l.text_origin);
    l.label_area =
        l.box.united(text_rect.adjusted(-LABEL_TEXT_SLACK, -LABEL_TEXT_SLACK, LABEL_TEXT_SLACK, LABEL_TEXT_SLACK));
    return l;
}

void RegionSelector::_refresh() {
    const SelectionFootprint now = _footprint(_layout());
    update(changed_region(_shown, now));
    _shown = now;
}

void RegionSelector::paintEvent(QPaintEvent* event) {
    guarded(lcApp(), "RegionSelector paintEvent error", [&] {
        const QRegion region = event->region();
        QPainter p(this);
        draw_picture(p, _dimmed, region);
        // Only when the platform made the window larger than the desktop picture.
        for (const QRect& r : region.subtracted(_dimmed.rect()))
            p.fillRect(r, palette().window());

        const Layout l = _layout();
        if (l.rect.isEmpty())
            return;
        draw_picture(p, _display, region.intersected(l.rect));

        p.setPen(QPen(kOverlayBorderColor, SELECTION_BORDER_WIDTH));
        p.setBrush(Qt::NoBrush);
        p.drawRect(l.rect);

        if (!region.intersects(l.label_area))
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(LABEL_BOX_COLOR);
        p.drawRoundedRect(l.box, 3, 3);
        p.setPen(LABEL_TEXT_COLOR);
        p.setFont(_label_font);
        p.drawText(l.text_origin, l.text);
    });
}

void RegionSelector::mousePressEvent(QMouseEvent* event) {
    guarded(lcApp(), "RegionSelector mousePressEvent error", [&] {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint pos = event->position().toPoint();
        _origin = pos;
        _current = pos;
        _selecting = true;
        _refresh();
    });
}

void RegionSelector::mouseMoveEvent(QMouseEvent* event) {
    guarded(lcApp(), "RegionSelector mouseMoveEvent error", [&] {
        if (!_selecting)
            return;
        _current = event->position().toPoint();
        _refresh();
    });
}

void RegionSelector::mouseReleaseEvent(QMouseEvent* event) {
    guarded(lcApp(), "RegionSelector mouseReleaseEvent error", [&] {
        if (event->button() != Qt::LeftButton || !_selecting)
            return;
        _selecting = false;
        const QRect r = selection();
        if (!r.isEmpty() && is_large_enough(r)) {
            const QPixmap cut = _full_res.copy(source_rect(r, _sx, _sy));
            emit region_selected(cut);
            close();
            return;
        }
        emit cancelled();
        close();
    });
}

void RegionSelector::keyPressEvent(QKeyEvent* event) {
    guarded(lcApp(), "RegionSelector keyPressEvent error", [&] {
        if (event->key() != Qt::Key_Escape) {
            event->ignore();
            return;
        }
        // A release that still arrives after the cancel must not end the selection a second time.
        _selecting = false;
        emit cancelled();
        close();
    });
}

}  // namespace folvane
