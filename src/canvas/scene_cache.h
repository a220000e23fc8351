#pragma once
// What the canvas keeps between paints so that a paint costs little: the scene (the screenshot
// and the committed annotations exactly as a paint at the current zoom shows them, widget-sized),
// the outlines of strokes and texts (which do not depend on the zoom), the screenshot as an
// image and at half size.  It observes the document it draws: a paint compares the document's
// annotation list with the one the scene was drawn from and draws again only where annotations
// changed, and a new zoom or size starts a new scene.
//
// A new zoom first shows the previous exact scene scaled (the preview) and builds the exact
// scene of the new zoom beside it, the screenshot and then the annotations in z-order, a
// slice at a time from the event loop (refine()), drawn as a paint without a clip draws them.
// The preview never shows an annotation that changed since the scene it scales was drawn:
// a paint draws that area exactly instead.
//
// For the GUI thread only (the outline caches share their paths).

#include "canvas/annotation.h"
#include "canvas/canvas_document.h"
#include "canvas/flatten.h"
#include "canvas/stroke_outline_cache.h"
#include "canvas/text_outline_cache.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <array>

class QPainter;

namespace folvane {

class SceneCache {
public:
    explicit SceneCache(const CanvasDocument& document);

    // Whether paints may keep the scene between them (on by default); off, every paint draws
    // the screenshot and every annotation in the region again.  The pixels are the same.
    void set_enabled(bool enabled);
    // Whether a new zoom shows the previous scene scaled until refine() made it exact (on by
    // default); off, the first paint at a new zoom draws exactly what it shows.
    void set_progressive(bool progressive) { progressive_ = progressive; }

    // Whether the scene can be kept for a canvas of `size` widget pixels: enabled, an opaque
    // screenshot (a translucent one shows what lies beneath the widget) and at most 4096 x 4096
    // pixels (a strong zoom on a large screenshot paints from the screenshot instead).
    bool usable(QSize size) const;

    // Paints the scene where `region` (widget pixels) lies, on a painter without transform,
    // for a canvas of `size` at `zoom`: from the kept scene, brought up to date where the
    // annotations changed, or from the preview of a new zoom.  Throws std::bad_alloc when the
    // scene's memory cannot be had.
    void paint(QPainter& painter, const QRegion& region, QSize size, double zoom);

    // Whether the exact scene of a new zoom is still being built (paints show its preview).
    bool refining() const { return building_; }
    // Builds the next slice of the exact scene: the screenshot or the annotations that fit in
    // `budget_ms` (at least one).  True when the scene has just become exact, for the widget to
    // paint it.
    bool refine(QSize size, double zoom, int budget_ms);

    // The screenshot and the committed annotations that reach `region` (widget pixels), drawn
    // straight on a painter without transform at `zoom`.
    void draw_scene(QPainter& painter, const QRegion& region, double zoom);

    // One annotation as render.h's draw() draws it with the document's screenshot, texts from
    // their kept outlines; in image coordinates on a painter scaled by `zoom`.
    void draw(QPainter& painter, const Annotation& a, double zoom);

    // The screenshot's pixels as a QImage, shared with the pixmap.
    const QImage& screenshot_image();
    // The screenshot with the document's pixelates and redacts burnt in (redaction.h), made
    // again when they change; screenshot_image() itself while there are none.  What the scene
    // shows under the annotations and what blurs and pixelates read, as the export does.
    const QImage& base_image();

    // The document's screenshot, annotations and text outlines as they are now, for flatten().
    ExportScene export_scene();

private:
    const CanvasDocument& document_;
    bool enabled_ = true;
    bool progressive_ = true;

    // Two blocks of memory the scenes of successive zooms take turns in: fresh memory costs a
    // page fault per page on its first write, and the previous scene is the new one's preview.
    std::array<QImage, 2> memory_;
    int current_ = 0;
    QImage scene_;  // borrows memory_[current_]'s pixels
    QRegion valid_;
    QList<Annotation> annotations_;  // what scene_ was drawn from
    double zoom_ = 0;
    qint64 shot_key_ = 0;

    // While the scene of a new zoom is built: the last exact scene (in the other memory block),
    // its zoom, the annotations it was drawn from and where it was exact, that area scaled to
    // the new zoom, and the next step of the build (-1: the screenshot, then each annotation).
    bool building_ = false;
    QImage source_;
    double source_zoom_ = 0;
    QList<Annotation> source_annotations_;
    QRegion source_valid_;
    QRegion source_shown_;
    qsizetype build_step_ = -1;

    QImage shot_image_;
    qint64 shot_image_key_ = 0;
    QImage base_;
    qint64 base_shot_key_ = 0;
    QList<Annotation> base_redactions_;  // the pixelates and redacts base_ was made with
    // half_image() of the base image, made at the first paint below a zoom of one half, which
    // draws it instead of the screenshot; null for a screenshot it cannot halve.
    QImage half_shot_;
    qint64 half_shot_key_ = 0;
    TextOutlineCache text_outlines_;
    StrokeOutlineCache stroke_outlines_;

    const QImage& half_screenshot();
    void drop_scene();
    // Follows the document and the geometry: a new scene for a new size, zoom or screenshot,
    // the changed areas taken out of what is exact or previewed.
    void sync(QSize size, double zoom);
    // A scene-sized RGB32 image in memory_[block] (taken anew when it is too small).
    QImage scene_image(QSize size, int block);
    // The screenshot on a painter scaled by `zoom` (its half below a zoom of one half).
    void draw_screenshot(QPainter& painter, double zoom);
    // One committed annotation as draw() draws it, strokes from the outlines kept between paints.
    void draw_kept(QPainter& painter, const Annotation& a, double zoom);
};

}  // namespace folvane
