#include "canvas/flatten.h"

#include "base/logging.h"
#include "canvas/redaction.h"
#include "canvas/render.h"
#include "canvas/tool.h"
#include "platform/large_image.h"

#include <QPainter>

namespace folvane {

QImage flatten(const ExportScene& scene) {
    if (scene.screenshot.size().isEmpty())
        return {};
    // The pixels under pixelates and redacts are gone before anything is drawn: even an
    // annotation that fails to draw cannot leave them in the export, and blurs read no others.
    const QImage shot = redacted_base(scene.screenshot, scene.annotations);
    if (shot.isNull())
        return {};
    // Memory that costs little at its first write: a fresh buffer of screenshot size would
    // otherwise pay a page fault per page, most of the flattening's time at 5K.
    QImage out = allocate_large_image(shot.size(), QImage::Format_RGB32);
    if (out.isNull())
        return {};
    // An opaque screenshot covers every pixel; only a translucent one shows the black beneath.
    if (shot.hasAlphaChannel())
        out.fill(Qt::black);
    QPainter painter(&out);
    if (!painter.isActive())
        return {};
    painter.setRenderHint(QPainter::Antialiasing);
    if (shot.hasAlphaChannel())
        painter.drawImage(0, 0, shot);
    else {
        // Copied as it is: the same pixels as drawing it over black, without blending.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, shot);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    for (qsizetype i = 0; i < scene.annotations.size(); ++i) {
        const Annotation& a = scene.annotations[i];
        if (i < scene.text_outlines.size() && !scene.text_outlines[i].glyphs.isEmpty())
            fill_text_outline(painter, scene.text_outlines[i], a.color);
        else
            draw(painter, a, shot, 1.0);
    }
    painter.end();
    return out;
}

}  // namespace folvane
