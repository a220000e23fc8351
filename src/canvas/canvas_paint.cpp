// Painting the canvas on screen and flattening it for export.

#include "canvas/canvas.h"

#include "app/logging.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace folvane {

namespace {
QPen round_pen(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

QPainterPath polyline_path(const QList<QPointF>& pts) {
    QPainterPath path(pts.front());
    for (qsizetype k = 1; k < pts.size(); ++k)
        path.lineTo(pts[k]);
    return path;
}
}  // namespace

QPixmap AnnotationCanvas::_render() const {
    if (screenshot.size().isEmpty())
        return QPixmap();
    QPixmap out(screenshot.size());
    out.setDevicePixelRatio(1.0);
    out.fill(Qt::black);
    QPainter painter(&out);
    if (!painter.isActive())
        return QPixmap();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, screenshot);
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

void AnnotationCanvas::paintEvent(QPaintEvent*) {
    guarded(lcCanvas(), "paintEvent error", [&] {
        QPainter painter(this);
        if (!painter.isActive())
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(_zoom, _zoom);
        painter.drawPixmap(0, 0, screenshot);
        for (const Annotation& a : annotations) {
            try {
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
    if (a.tool == tools::Arrow)
        _draw_arrow(painter, a);
    else if (a.tool == tools::Line)
        _draw_line(painter, a);
    else if (a.tool == tools::Rect)
        _draw_rect(painter, a);
    else if (a.tool == tools::Ellipse)
        _draw_ellipse(painter, a);
    else if (a.tool == tools::Pen)
        _draw_pen(painter, a);
    else if (a.tool == tools::Marker)
        _draw_marker(painter, a);
    else if (a.tool == tools::Text)
        _draw_text(painter, a);
    else if (a.tool == tools::TextBold)
        _draw_text_bold(painter, a);
    else if (a.tool == tools::Blur)
        _draw_blur(painter, a);
    else if (a.tool == tools::Crop)
        _draw_crop_preview(painter, a);
    else if (a.tool == tools::Number)
        _draw_number(painter, a);
}

void AnnotationCanvas::_draw_arrow(QPainter& painter, const Annotation& a) const { _draw_line(painter, a); }

void AnnotationCanvas::_draw_line(QPainter& painter, const Annotation& a) const {
    if (a.points.size() < 2)
        return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(round_pen(a.color, a.width));
    painter.drawLine(a.points.front(), a.points.back());
}

void AnnotationCanvas::_draw_rect(QPainter& painter, const Annotation& a) const {
    if (a.points.size() < 2)
        return;
    painter.setPen(QPen(a.color, a.width));
    painter.setBrush(a.filled ? QBrush(a.color) : QBrush(Qt::NoBrush));
    painter.drawRect(normalized_box(a.points.front(), a.points.back()));
}

void AnnotationCanvas::_draw_ellipse(QPainter& painter, const Annotation& a) const {
    if (a.points.size() < 2)
        return;
    painter.setPen(QPen(a.color, a.width));
    painter.setBrush(a.filled ? QBrush(a.color) : QBrush(Qt::NoBrush));
    painter.drawEllipse(normalized_box(a.points.front(), a.points.back()));
}

void AnnotationCanvas::_draw_pen(QPainter& painter, const Annotation& a) const {
    if (a.points.size() < 2)
        return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(round_pen(a.color, a.width));
    painter.drawPath(polyline_path(a.points));
}

void AnnotationCanvas::_draw_marker(QPainter& painter, const Annotation& a) const {
    if (a.points.size() < 2)
        return;
    QColor c = a.color;
    c.setAlpha(90);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(round_pen(c, a.width * 4));
    painter.drawPath(polyline_path(a.points));
}

void AnnotationCanvas::_draw_text(QPainter& painter, const Annotation& a) const {
    if (a.text.isEmpty() || a.points.isEmpty())
        return;
    _render_text_with_outline(painter, a.points.front(), annotation_font(a), a.text, a.color);
}

void AnnotationCanvas::_draw_text_bold(QPainter& painter, const Annotation& a) const { _draw_text(painter, a); }

void AnnotationCanvas::_render_text_with_outline(QPainter& painter, QPointF pos, const QFont& font,
                                                 const QString& text, const QColor& color) const {
    const int spacing = QFontMetrics(font).lineSpacing();
    QPainterPath path;
    const QStringList lines = text_lines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            path.addText(QPointF(pos.x(), pos.y() + i * spacing), font, lines[i]);
    }
    if (path.isEmpty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
}

void AnnotationCanvas::_draw_blur(QPainter& painter, const Annotation& a) const {
    if (a.points.size() < 2)
        return;
    const QRect r = normalized_box(a.points.front(), a.points.back()).toRect().intersected(screenshot.rect());
    if (r.isEmpty() || r.width() < 4 || r.height() < 4)
        return;
    const QPixmap part = screenshot.copy(r);
    const QPixmap small = part.scaled(std::max(1, r.width() / 8), std::max(1, r.height() / 8), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
    const QPixmap back = small.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (back.isNull())
        return;
    painter.drawPixmap(r.topLeft(), back);
}

void AnnotationCanvas::_draw_crop_preview(QPainter& painter, const Annotation& a) const {
    if (a.points.size() < 2)
        return;
    const QRectF r = normalized_box(a.points.front(), a.points.back());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2 / _zoom, Qt::DashLine));
    painter.drawRect(r);
}

void AnnotationCanvas::_draw_number(QPainter& painter, const Annotation& a) const {
    if (a.points.isEmpty())
        return;
    const double r = badge_radius(a);
    const QPointF c = a.points.front();
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(a.color);
    painter.drawEllipse(c, r, r);
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPointSize(std::max(1, int(0.85 * r)));
    painter.setFont(f);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter, QString::number(a.number));
}

void AnnotationCanvas::_draw_selection(QPainter& painter, const Annotation& a) const {
    const QRectF frame = _ann_bounding_rect(a);
    if (!(frame.width() == 0 && frame.height() == 0)) {
        painter.setPen(QPen(QColor(0, 120, 212, 140), 1.5 / _zoom, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
    }
    painter.setPen(QPen(QColor(0, 120, 212), 2 / _zoom));
    painter.setBrush(Qt::white);
    const double r = HANDLE_RADIUS / _zoom;
    for (const Handle& h : _get_handles(a))
        painter.drawEllipse(h.first, r, r);
}

}  // namespace folvane
