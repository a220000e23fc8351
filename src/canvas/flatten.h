#pragma once
// The flattened export: the screenshot with the committed annotations drawn into it at full
// resolution.  It works on values alone and needs nothing of the GUI thread, so an export takes
// a snapshot of the canvas on the GUI thread (a cheap copy: the screenshot and the annotation
// list are shared copy-on-write) and flattens it on a worker while the window goes on.  Edits
// made after the snapshot detach from it and never reach the export.

#include "canvas/annotation.h"
#include "canvas/render.h"

#include <QImage>
#include <QList>

namespace folvane {

struct ExportScene {
    QImage screenshot;
    QList<Annotation> annotations;  // z-order: index 0 lies lowest
    // Per annotation, the outline of a text as the GUI thread made it, sharing no data with the
    // canvas's; empty for other kinds.  A worker thread's fonts may give glyph outlines that
    // differ from the GUI thread's in a few pixels, and the file must show what the screen
    // showed.  Without it (or for an empty entry) a text is laid out where it is flattened.
    QList<TextOutline> text_outlines;
    int next_number = 1;  // the number the next badge gets, for a file that keeps the annotations
};

// The screenshot with every annotation drawn over it, on any thread.  Under a pixelate or a
// redact no original pixel survives (the redacted base of redaction.h is what is drawn on).  Format_RGB32 (a
// translucent screenshot lies on black); null when the screenshot is empty or memory ran out.
// An annotation that fails to draw is logged and left out.
QImage flatten(const ExportScene& scene);

}  // namespace folvane
