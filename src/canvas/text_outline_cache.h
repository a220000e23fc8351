#pragma once
// The outlines of the canvas's text annotations, kept between paints.  Making an outline (the
// glyphs' paths and the halo stroked around them) costs far more than filling it, and neither
// depends on the zoom: a paint after a zoom fills the outlines it already has.  An outline is
// found by everything it is made from (text, font, position), so an edited annotation finds
// none and gets a new one; outlines of annotations that are gone are dropped now and then.
//
// For the GUI thread: the paths it hands out are shared copy-on-write, and another thread that
// draws one while this thread does would race on the path's internal caches.  detached() makes
// copies that share nothing.

#include "canvas/annotation.h"
#include "canvas/render.h"

#include <QHash>
#include <QString>

namespace folvane {

class TextOutlineCache {
public:
    // The outline of text annotation `a` (empty for any other kind).
    const TextOutline& get(const Annotation& a);

    // A copy of `outline` that shares no data with it, for another thread.
    static TextOutline detached(const TextOutline& outline);

private:
    static constexpr qsizetype kMaxEntries = 2048;
    QHash<QString, TextOutline> outlines_;
};

}  // namespace folvane
