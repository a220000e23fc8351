// Painting the canvas on screen and flattening it for export.  The drawing of each tool lives in
// render.cpp, which works on any painter; this file decides what is drawn, where and at what zoom.

#include "canvas/canvas.h"
#include "canvas/flatten.h"
#include "canvas/half_image.h"
#include "canvas/render.h"

#include "base/logging.h"
#include "platform/large_image.h"

#include <QPaintEvent>
#include <QPainter>

#include <new>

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

QPixmap AnnotationCanvas::render_pixmap() const {
    QImage image = render_image();
    if (image.isNull())
        return QPixmap();
    QPixmap out = QPixmap::fromImage(std::move(image));
    out.setDevicePixelRatio(1.0);
    return out;
}

QImage AnnotationCanvas::render_image() const { return flatten(current_scene()); }

ExportScene AnnotationCanvas::current_scene() const {
    ExportScene scene{screenshot_image(), annotations_, {}};
    scene.text_outlines.reserve(annotations_.size());
    for (const Annotation& a : annotations_)
        scene.text_outlines.append(is_text_tool(a.tool) ? TextOutlineCache::detached(text_outlines_.get(a))
                                                        : TextOutline());
    return scene;
}

const QImage& AnnotationCanvas::screenshot_image() const {
    // A raster pixmap hands out its own pixels, shared; the key notices a replaced screenshot.
    if (shot_image_key_ != screenshot_.cacheKey()) {
        shot_image_ = screenshot_.toImage();
        shot_image_key_ = screenshot_.cacheKey();
    }
    return shot_image_;
}

const QImage& AnnotationCanvas::half_screenshot() const {
    if (half_shot_key_ != screenshot_.cacheKey()) {
        half_shot_ = half_image(screenshot_image());
        half_shot_key_ = screenshot_.cacheKey();
    }
    return half_shot_;
}

void AnnotationCanvas::paintEvent(QPaintEvent* event) {
    guarded(lcCanvas(), "paintEvent error", [&] {
        QPainter painter(this);
        if (!painter.isActive())
            return;
        const QRegion region = event->region() & rect();
        if (scene_cache_usable()) {
            update_scene(region);
            for (const QRect& r : region)
                painter.drawImage(r.topLeft(), scene_, r);
        } else {
            draw_scene(painter, region);
        }
        painter.resetTransform();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(zoom_, zoom_);
        if (current_ann_)
            draw(painter, *current_ann_);
        if (selection_valid())
            draw_selection(painter, annotations_.at(selected_idx_));
    });
}

void AnnotationCanvas::draw_scene(QPainter& painter, const QRegion& region) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(zoom_, zoom_);
    if (const QImage half = zoom_ < 0.5 ? half_screenshot() : QImage(); !half.isNull()) {
        painter.scale(2, 2);
        painter.drawImage(0, 0, half);
        painter.scale(0.5, 0.5);
    } else {
        painter.drawPixmap(0, 0, screenshot_);
    }

    // The painter is clipped to the region being repainted.  An annotation whose pixels all
    // lie outside it would change nothing there, so it is left out: a pen drag repaints a
    // small rectangle around its newest segment and must not pay for the whole canvas.
    const QSize image_size = screenshot_.size();
    for (const Annotation& a : annotations_) {
        const QRectF bounds = annotation_paint_rect(a, image_size);
        if (bounds.isNull() || !region.intersects(to_widget_rect(bounds, zoom_)))
            continue;
        draw_kept(painter, a);
    }
}

// ---------------------------------------------------------------- the kept scene

namespace {

// Widget pixels beyond which the scene is not kept (64 MiB of pixels): a strong zoom on a large
// screenshot paints from the screenshot each time instead.
constexpr qint64 kSceneMaxPixels = qint64(4096) * 4096;

bool same_annotation(const Annotation& a, const Annotation& b) {
    // Point lists shared copy-on-write compare by their storage alone.
    return a.tool == b.tool && a.color == b.color && a.width == b.width && a.font_size == b.font_size &&
           a.number == b.number && a.filled == b.filled && a.text == b.text && a.points == b.points;
}

// The widget pixels that differ between a scene drawn from `before` and one drawn from `after`:
// everything the annotations between their common head and common tail can touch.  A change
// in the middle of the list also covers what lies above it there, since that is drawn again.
QRegion changed_area(const QList<Annotation>& before, const QList<Annotation>& after, QSize image_size, double zoom) {
    const qsizetype n0 = before.size(), n1 = after.size();
    qsizetype head = 0;
    while (head < n0 && head < n1 && same_annotation(before[head], after[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < n0 - head && tail < n1 - head && same_annotation(before[n0 - 1 - tail], after[n1 - 1 - tail]))
        ++tail;
    QRegion area;
    auto add = [&](const Annotation& a) {
        const QRectF bounds = annotation_paint_rect(a, image_size);
        if (!bounds.isNull())
            area += to_widget_rect(bounds, zoom);
    };
    for (qsizetype i = head; i < n0 - tail; ++i)
        add(before[i]);
    for (qsizetype i = head; i < n1 - tail; ++i)
        add(after[i]);
    return area;
}

}  // namespace

void AnnotationCanvas::set_scene_cache_enabled(bool enabled) {
    scene_cache_enabled_ = enabled;
    if (!enabled) {
        scene_ = QImage();
        scene_memory_ = QImage();
        scene_valid_ = QRegion();
        scene_annotations_.clear();
    }
    update();
}

bool AnnotationCanvas::scene_cache_usable() const {
    // A translucent screenshot shows what lies beneath the widget, which the scene cannot hold.
    return scene_cache_enabled_ && !screenshot_.isNull() && !screenshot_.hasAlphaChannel() &&
           qint64(width()) * height() <= kSceneMaxPixels;
}

QImage AnnotationCanvas::scene_image(QSize size) {
    const qsizetype bytes_per_line = qsizetype(size.width()) * 4;
    if (scene_memory_.isNull() || scene_memory_.sizeInBytes() < bytes_per_line * size.height()) {
        scene_ = QImage();  // the old memory goes before the new is taken
        scene_memory_ = QImage();
        scene_memory_ = allocate_large_image(size, QImage::Format_RGB32);
        if (scene_memory_.isNull())
            return {};
    }
    // Rows of the new width packed into the kept memory.  constBits(): bits() could detach.
    return QImage(const_cast<uchar*>(scene_memory_.constBits()), size.width(), size.height(), bytes_per_line,
                  QImage::Format_RGB32);
}

void AnnotationCanvas::update_scene(const QRegion& region) {
    if (scene_.size() != size() || scene_zoom_ != zoom_ || scene_shot_key_ != screenshot_.cacheKey()) {
        scene_ = scene_image(size());
        scene_valid_ = QRegion();
        scene_zoom_ = zoom_;
        scene_shot_key_ = screenshot_.cacheKey();
        scene_annotations_ = annotations_;
        if (scene_.isNull())
            throw std::bad_alloc();
    } else if (scene_annotations_.constData() != annotations_.constData() ||
               scene_annotations_.size() != annotations_.size()) {
        scene_valid_ -= changed_area(scene_annotations_, annotations_, screenshot_.size(), zoom_);
        scene_annotations_ = annotations_;
    }
    const QRegion missing = region - scene_valid_;
    if (missing.isEmpty())
        return;
    QPainter painter(&scene_);
    // Unclipped when the whole scene is drawn: Qt draws pens thinner than a device pixel a
    // little differently under a clip, and a whole scene must be what a paint without one shows.
    if (missing != QRegion(scene_.rect()))
        painter.setClipRegion(missing);
    draw_scene(painter, missing);
    painter.end();
    scene_valid_ += missing;
}

void AnnotationCanvas::draw(QPainter& painter, const Annotation& a) const {
    if (is_text_tool(a.tool))
        fill_text_outline(painter, text_outlines_.get(a), a.color);
    else
        folvane::draw(painter, a, screenshot_image(), zoom_);
}

void AnnotationCanvas::draw_kept(QPainter& painter, const Annotation& a) const {
    if (is_stroke_tool(a.tool))
        draw_stroke(painter, a, stroke_outlines_.get(a), zoom_);
    else
        draw(painter, a);
}

void AnnotationCanvas::draw_selection(QPainter& painter, const Annotation& a) const {
    QList<QPointF> handles;
    for (const Handle& h : get_handles(a))
        handles.append(h.first);
    folvane::draw_selection(painter, ann_bounding_rect(a), handles, zoom_);
}

}  // namespace folvane
