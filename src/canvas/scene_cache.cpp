#include "canvas/scene_cache.h"

#include "canvas/half_image.h"
#include "canvas/redaction.h"
#include "canvas/render.h"

#include "base/logging.h"
#include "platform/large_image.h"

#include <QElapsedTimer>
#include <QPainter>

#include <cmath>
#include <new>

namespace folvane {

namespace {

// Widget pixels beyond which the scene is not kept (64 MiB of pixels).
constexpr qint64 kSceneMaxPixels = qint64(4096) * 4096;

// The widget pixels that an image rectangle covers at `zoom`, with a pixel of slack on every side
// for the antialiased edge of a scaled shape.
QRect to_widget_rect(const QRectF& r, double zoom) {
    return QRectF(r.x() * zoom, r.y() * zoom, r.width() * zoom, r.height() * zoom)
        .toAlignedRect()
        .adjusted(-2, -2, 2, 2);
}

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
    bool redaction_changed = false;
    for (qsizetype i = head; i < n1 - tail; ++i)
        add(after[i]);
    for (qsizetype i = head; i < n0 - tail; ++i)
        redaction_changed = redaction_changed || is_redaction_tool(before[i].tool);
    for (qsizetype i = head; i < n1 - tail; ++i)
        redaction_changed = redaction_changed || is_redaction_tool(after[i].tool);
    if (!redaction_changed)
        return area;
    // A pixelate or redact changes the base that blurs and pixelates read: those it reaches look
    // different all over (a block's mean, a blur's spread), and so do those they reach.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Annotation& a : after) {
            if (a.tool != Tool::Blur && a.tool != Tool::Pixelate)
                continue;
            const QRectF bounds = annotation_paint_rect(a, image_size);
            if (bounds.isNull())
                continue;
            const QRect r = to_widget_rect(bounds, zoom);
            // (QRegion::contains(QRect) only tells whether they overlap.)
            if (area.intersects(r) && !(QRegion(r) - area).isEmpty()) {
                area += r;
                grew = true;
            }
        }
    }
    return area;
}

// `region` scaled by `s`, each rectangle shrunk to the pixels that lie wholly inside it with
// one more to spare: a smoothly scaled pixel at its edge also reads its neighbour outside.
QRegion scaled_inside(const QRegion& region, double s) {
    QRegion out;
    for (const QRect& r : region) {
        const int x0 = int(std::ceil(r.left() * s)) + 1, y0 = int(std::ceil(r.top() * s)) + 1;
        const int x1 = int(std::floor((r.left() + r.width()) * s)) - 1;
        const int y1 = int(std::floor((r.top() + r.height()) * s)) - 1;
        if (x1 > x0 && y1 > y0)
            out += QRect(x0, y0, x1 - x0, y1 - y0);
    }
    return out;
}

}  // namespace

SceneCache::SceneCache(const CanvasDocument& document) : document_(document) {}

void SceneCache::set_enabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        drop_scene();
        memory_ = {};
    }
}

void SceneCache::drop_scene() {
    scene_ = QImage();
    valid_ = QRegion();
    annotations_.clear();
    zoom_ = 0;
    building_ = false;
    source_ = QImage();
    source_annotations_.clear();
}

bool SceneCache::usable(QSize size) const {
    const QPixmap& shot = document_.screenshot();
    return enabled_ && !shot.isNull() && !shot.hasAlphaChannel() &&
           qint64(size.width()) * size.height() <= kSceneMaxPixels;
}

// ---------------------------------------------------------------- the screenshot as images

const QImage& SceneCache::screenshot_image() {
    // A raster pixmap hands out its own pixels, shared; the key notices a replaced screenshot.
    const QPixmap& shot = document_.screenshot();
    if (shot_image_key_ != shot.cacheKey()) {
        shot_image_ = shot.toImage();
        shot_image_key_ = shot.cacheKey();
    }
    return shot_image_;
}

const QImage& SceneCache::base_image() {
    const QImage& shot = screenshot_image();
    QList<Annotation> redactions;
    for (const Annotation& a : document_.annotations())
        if (is_redaction_tool(a.tool))
            redactions.append(a);
    if (redactions.isEmpty())
        return shot;
    if (base_shot_key_ != shot_image_key_ || base_redactions_ != redactions || base_.isNull()) {
        base_ = QImage();  // the old copy goes before the new is made
        base_ = redacted_base(shot, redactions);
        if (base_.isNull())
            throw std::bad_alloc();
        base_shot_key_ = shot_image_key_;
        base_redactions_ = std::move(redactions);
    }
    return base_;
}

const QImage& SceneCache::half_screenshot() {
    const QImage& base = base_image();
    if (half_shot_key_ != base.cacheKey()) {
        half_shot_ = half_image(base);
        half_shot_key_ = base.cacheKey();
    }
    return half_shot_;
}

ExportScene SceneCache::export_scene() {
    const QList<Annotation>& annotations = document_.annotations();
    ExportScene scene{screenshot_image(), annotations, {}, document_.next_number()};
    scene.text_outlines.reserve(annotations.size());
    for (const Annotation& a : annotations)
        scene.text_outlines.append(is_text_tool(a.tool) ? TextOutlineCache::detached(text_outlines_.get(a))
                                                        : TextOutline());
    return scene;
}

// ---------------------------------------------------------------- drawing

void SceneCache::draw(QPainter& painter, const Annotation& a, double zoom) {
    if (is_text_tool(a.tool))
        fill_text_outline(painter, text_outlines_.get(a), a.color);
    else if (a.tool == Tool::Blur || a.tool == Tool::Pixelate)
        folvane::draw(painter, a, base_image(), zoom);
    else
        folvane::draw(painter, a, screenshot_image(), zoom);
}

void SceneCache::draw_kept(QPainter& painter, const Annotation& a, double zoom) {
    if (is_stroke_tool(a.tool))
        draw_stroke(painter, a, stroke_outlines_.get(a), zoom);
    else
        draw(painter, a, zoom);
}

void SceneCache::draw_screenshot(QPainter& painter, double zoom) {
    if (const QImage half = zoom < 0.5 ? half_screenshot() : QImage(); !half.isNull()) {
        painter.scale(2, 2);
        painter.drawImage(0, 0, half);
        painter.scale(0.5, 0.5);
    } else if (const QImage& base = base_image(); base.cacheKey() != screenshot_image().cacheKey()) {
        painter.drawImage(0, 0, base);
    } else {
        painter.drawPixmap(0, 0, document_.screenshot());
    }
}

void SceneCache::draw_scene(QPainter& painter, const QRegion& region, double zoom) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(zoom, zoom);
    draw_screenshot(painter, zoom);

    // The painter is clipped to the region being repainted.  An annotation whose pixels all
    // lie outside it would change nothing there, so it is left out: a pen drag repaints a
    // small rectangle around its newest segment and must not pay for the whole canvas.
    const QSize image_size = document_.screenshot().size();
    for (const Annotation& a : document_.annotations()) {
        try {
            const QRectF bounds = annotation_paint_rect(a, image_size);
            if (bounds.isNull() || !region.intersects(to_widget_rect(bounds, zoom)))
                continue;
            draw_kept(painter, a, zoom);
        } catch (...) {
            log_current_exception(lcCanvas(), QtWarningMsg,
                                  QStringLiteral("Draw error for %1 annotation").arg(tool_id(a.tool)));
        }
    }
}

// ---------------------------------------------------------------- the kept scene

QImage SceneCache::scene_image(QSize size, int block) {
    QImage& memory = memory_[block];
    const qsizetype bytes_per_line = qsizetype(size.width()) * 4;
    if (memory.isNull() || memory.sizeInBytes() < bytes_per_line * size.height()) {
        memory = QImage();  // the old memory goes before the new is taken
        memory = allocate_large_image(size, QImage::Format_RGB32);
        if (memory.isNull())
            return {};
    }
    // Rows of the new width packed into the kept memory.  constBits(): bits() could detach.
    return QImage(const_cast<uchar*>(memory.constBits()), size.width(), size.height(), bytes_per_line,
                  QImage::Format_RGB32);
}

void SceneCache::sync(QSize size, double zoom) {
    const qint64 shot_key = document_.screenshot().cacheKey();
    if (scene_.size() != size || zoom_ != zoom || shot_key_ != shot_key) {
        // The last exact scene becomes the preview of the new zoom: the scene itself when it is
        // exact somewhere, else (a zoom while one is built) the preview's own source.
        const bool same_shot = shot_key_ == shot_key && zoom_ > 0;
        if (progressive_ && same_shot && !building_ && !scene_.isNull() && !valid_.isEmpty()) {
            source_ = scene_;
            source_zoom_ = zoom_;
            source_annotations_ = annotations_;
            source_valid_ = valid_;
            current_ ^= 1;
            building_ = true;
        } else if (!(progressive_ && same_shot && building_)) {
            building_ = false;
            source_ = QImage();
            source_annotations_.clear();
        }
        scene_ = QImage();
        scene_ = scene_image(size, current_);
        valid_ = QRegion();
        zoom_ = zoom;
        shot_key_ = shot_key;
        annotations_ = document_.annotations();
        if (scene_.isNull()) {
            drop_scene();
            throw std::bad_alloc();
        }
        if (building_) {
            const double scale = zoom / source_zoom_;
            // The whole scene scaled needs no margin inside: the image's edge is clamped.
            source_shown_ = source_valid_ == QRegion(source_.rect()) ? QRegion(QRect(QPoint(), size))
                                                                     : scaled_inside(source_valid_, scale);
            source_shown_ &= QRect(QPoint(), size);
            build_step_ = -1;
        }
    } else if (!building_ && (annotations_.constData() != document_.annotations().constData() ||
                              annotations_.size() != document_.annotations().size())) {
        valid_ -= changed_area(annotations_, document_.annotations(), document_.screenshot().size(), zoom);
        annotations_ = document_.annotations();
    }
}

void SceneCache::paint(QPainter& painter, const QRegion& region, QSize size, double zoom) {
    sync(size, zoom);
    if (building_) {
        // The preview where the scene it scales still holds the annotations as they are; the
        // rest exactly, straight on the painter.
        QRegion preview = region & source_shown_;
        if (!preview.isEmpty() && (source_annotations_.constData() != document_.annotations().constData() ||
                                   source_annotations_.size() != document_.annotations().size()))
            preview -= changed_area(source_annotations_, document_.annotations(), document_.screenshot().size(), zoom);
        if (!preview.isEmpty()) {
            painter.save();
            painter.setClipRegion(preview);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.scale(zoom / source_zoom_, zoom / source_zoom_);
            painter.drawImage(0, 0, source_);
            painter.restore();
        }
        if (const QRegion rest = region - preview; !rest.isEmpty()) {
            painter.save();
            painter.setClipRegion(rest);
            draw_scene(painter, rest, zoom);
            painter.restore();
        }
        return;
    }
    if (const QRegion missing = region - valid_; !missing.isEmpty()) {
        QPainter scene_painter(&scene_);
        // Unclipped when the whole scene is drawn: Qt draws pens thinner than a device pixel a
        // little differently under a clip, and a whole scene must be what a paint without one shows.
        if (missing != QRegion(scene_.rect()))
            scene_painter.setClipRegion(missing);
        draw_scene(scene_painter, missing, zoom);
        scene_painter.end();
        valid_ += missing;
    }
    for (const QRect& r : region)
        painter.drawImage(r.topLeft(), scene_, r);
}

bool SceneCache::refine(QSize size, double zoom, int budget_ms) {
    if (!building_)
        return false;
    sync(size, zoom);
    if (!building_)
        return false;
    QElapsedTimer clock;
    clock.start();
    // Without a clip, as draw_scene() draws a whole scene, one annotation after the other.
    QPainter painter(&scene_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(zoom_, zoom_);
    if (build_step_ < 0) {
        draw_screenshot(painter, zoom_);
        build_step_ = 0;
    }
    const QSize image_size = document_.screenshot().size();
    const QRect whole = scene_.rect();
    while (build_step_ < annotations_.size() && !clock.hasExpired(budget_ms)) {
        const Annotation& a = annotations_.at(build_step_++);
        try {
            const QRectF bounds = annotation_paint_rect(a, image_size);
            if (!bounds.isNull() && whole.intersects(to_widget_rect(bounds, zoom_)))
                draw_kept(painter, a, zoom_);
        } catch (...) {
            log_current_exception(lcCanvas(), QtWarningMsg,
                                  QStringLiteral("Draw error for %1 annotation").arg(tool_id(a.tool)));
        }
    }
    painter.end();
    if (build_step_ < annotations_.size())
        return false;
    building_ = false;
    valid_ = QRegion(whole);
    source_ = QImage();
    source_annotations_.clear();
    return true;
}

}  // namespace folvane
