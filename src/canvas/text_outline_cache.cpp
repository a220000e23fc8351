#include "canvas/text_outline_cache.h"

namespace folvane {

namespace {

QString key_of(const Annotation& a) {
    const QPointF p = a.points.first();
    return annotation_font(a).key() + QLatin1Char('\x1f') + QString::number(p.x(), 'g', 17) + QLatin1Char(',') +
           QString::number(p.y(), 'g', 17) + QLatin1Char('\x1f') + a.text;
}

QPainterPath detached_path(const QPainterPath& path) {
    QPainterPath copy;
    copy.setFillRule(path.fillRule());
    copy.addPath(path);
    return copy;
}

}  // namespace

const TextOutline& TextOutlineCache::get(const Annotation& a) {
    static const TextOutline kNone;
    if (!is_text_tool(a.tool) || a.text.isEmpty() || a.points.isEmpty())
        return kNone;
    const QString key = key_of(a);
    if (auto it = outlines_.constFind(key); it != outlines_.constEnd())
        return *it;
    // Drags and typing leave an outline behind at every step: start afresh now and then.
    if (outlines_.size() >= kMaxEntries)
        outlines_.clear();
    return *outlines_.insert(key, annotation_text_outline(a));
}

TextOutline TextOutlineCache::detached(const TextOutline& outline) {
    return {detached_path(outline.glyphs), detached_path(outline.halo)};
}

}  // namespace folvane
