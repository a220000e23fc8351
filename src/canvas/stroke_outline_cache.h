#pragma once
// The outlines of the canvas's pen and highlighter strokes, kept between paints and across
// zooms.  Stroking a long freehand polyline with round joins costs as much as filling the result,
// so a paint after a zoom only fills what it made before.  An outline is found by everything it
// is made from (kind, width, colour, points), so an edited stroke finds none and gets a new one.
// Strokes that are gone (moved, deleted, undone) fall out once the kept outlines pass a budget,
// the ones used longest ago first.
//
// For the GUI thread only: the paths it hands out are shared with the cache.

#include "canvas/annotation.h"
#include "canvas/render.h"

#include <QHash>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace folvane {

class StrokeOutlineCache {
public:
    // The outline of stroke `a` (empty for any other kind).  Valid until the next call.
    const StrokeOutline& get(const Annotation& a);

    qsizetype size() const { return entries_.size(); }

private:
    struct Entry {
        Annotation stroke;  // its point list shared with the annotation it was made from
        StrokeOutline outline;
        qsizetype cost = 0;  // path elements held
        std::uint64_t used = 0;
    };
    // Path elements kept at most (some 24 bytes each): a few dozen long strokes.
    static constexpr qsizetype kMaxElements = qsizetype(2) << 20;

    void trim();

    QMultiHash<std::size_t, Entry> entries_;
    qsizetype elements_ = 0;
    std::uint64_t clock_ = 0;
};

}  // namespace folvane
