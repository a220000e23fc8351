// Painting the canvas on screen and flattening it for export.  The drawing of each tool lives in
// render.cpp, which works on any painter; this file decides what is drawn, where and at what zoom.

#include "canvas/canvas.h"
#include "canvas/render.h"

#include "base/logging.h"
#include "platform/large_image.h"

#include <QPaintEvent>
#include <QPainter>

namespace folvane {

namespace {

// The widget pixels that an image rectangle covers at `zoom`, with a pixel of slack on every side
// for the antialiased edge of a scaled shape.
QRect to_widget_rect(const QRectF& r, double zoom) {
    return QRectF(r.x() * zoom, r.y() * zoom, r.width() * zoom, r.height() * zoom)
        .toAlignedRect()
        .adjusted(-2, -2, 2, 2);
}

}  // namespace

QPixmap AnnotationCanvas::_render() const {
    QImage image = render_image();
    if (image.isNull())
        return QPixmap();
    QPixmap out = QPixmap::fromImage(std::move(image));
    out.setDevicePixelRatio(1.0);
    return out;
}

QImage AnnotationCanvas::render_image() const {
    if (screenshot.size().isEmpty())
        return {};
    // Memory that costs little at its first write: a fresh buffer of screenshot size would
    // otherwise pay a page fault per page, most of the flattening's time at 5K.
    QImage out = allocate_large_image(screenshot.size(), QImage::Format_RGB32);
    if (out.isNull())
        return {};
    // An opaque screenshot covers every pixel; only a translucent one shows the black beneath.
    if (screenshot.hasAlphaChannel())
        out.fill(Qt::black);
    QPainter painter(&out);
    if (!painter.isActive())
        return {};
    painter.setRenderHint(QPainter::Antialiasing);
    if (screenshot.hasAlphaChannel())
        painter.drawPixmap(0, 0, screenshot);
    else {
        // Copied as it is: the same pixels as drawing it over black, without blending.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(0, 0, screenshot);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    for (const Annotation& a : annotations) {
        try {
            _draw(painter, a);
        } catch (...) {
            log_current_exception(lcCanvas(), QtWarningMsg, QStringLiteral("Draw error for %1 annotation").arg(a.tool));
        }
    }
    painter.end();
    return out;
}

void AnnotationCanvas::paintEvent(QPaintEvent* event) {
    guarded(lcCanvas(), "paintEvent error", [&] {
        QPainter painter(this);
        if (!painter.isActive())
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(_zoom, _zoom);
        painter.drawPixmap(0, 0, screenshot);

        // The painter is clipped to the region being repainted.  An annotation whose pixels all
        // lie outside it would change nothing there, so it is left out: a pen drag repaints a
        // small rectangle around its newest segment and must not pay for the whole canvas.
        const QRegion& region = event->region();
        const QSize image_size = screenshot.size();
        for (const Annotation& a : annotations) {
            try {
                const QRectF bounds = annotation_paint_rect(a, image_size);
                if (bounds.isNull() || !region.intersects(to_widget_rect(bounds, _zoom)))
                    continue;
                _draw(painter, a);
            } catch (...) {
            }
        }
        try {
            if (current_ann)
                _draw(painter, *current_ann);
        } catch (...) {
        }
        try {
            if (_selection_valid())
                _draw_selection(painter, annotations.at(_selected_idx));
        } catch (...) {
        }
    });
}

void AnnotationCanvas::_draw(QPainter& painter, const Annotation& a) const {
    folvane::_draw(painter, a, screenshot, _zoom);
}

void AnnotationCanvas::_draw_arrow(QPainter& painter, const Annotation& a) const { folvane::_draw_arrow(painter, a); }
void AnnotationCanvas::_draw_line(QPainter& painter, const Annotation& a) const { folvane::_draw_line(painter, a); }
void AnnotationCanvas::_draw_rect(QPainter& painter, const Annotation& a) const { folvane::_draw_rect(painter, a); }
void AnnotationCanvas::_draw_ellipse(QPainter& painter, const Annotation& a) const {
    folvane::_draw_ellipse(painter, a);
}
void AnnotationCanvas::_draw_pen(QPainter& painter, const Annotation& a) const { folvane::_draw_pen(painter, a); }
void AnnotationCanvas::_draw_marker(QPainter& painter, const Annotation& a) const { folvane::_draw_marker(painter, a); }
void AnnotationCanvas::_draw_text(QPainter& painter, const Annotation& a) const { folvane::_draw_text(painter, a); }
void AnnotationCanvas::_draw_text_bold(QPainter& painter, const Annotation& a) const {
    folvane::_draw_text_bold(painter, a);
}
void AnnotationCanvas::_draw_blur(QPainter& painter, const Annotation& a) const {
    folvane::_draw_blur(painter, a, screenshot);
}
void AnnotationCanvas::_draw_crop_preview(QPainter& painter, const Annotation& a) const {
    folvane::_draw_crop_preview(painter, a, screenshot.size(), _zoom);
}
void AnnotationCanvas::_draw_number(QPainter& painter, const Annotation& a) const { folvane::_draw_number(painter, a); }
void AnnotationCanvas::_render_text_with_outline(QPainter& painter, QPointF pos, const QFont& font, const QString& text,
                                                 const QColor& color) const {
    folvane::_render_text_with_outline(painter, pos, font, text, color);
}

void AnnotationCanvas::_draw_selection(QPainter& painter, const Annotation& a) const {
    QList<QPointF> handles;
    for (const Handle& h : _get_handles(a))
        handles.append(h.first);
    folvane::_draw_selection(painter, _ann_bounding_rect(a), handles, _zoom);
}

}  // namespace folvane
