#pragma once
// The editor window's parts as a test finds them: by type and object name, as any code outside
// the window would.

#include "editor/toolbar.h"

#include <QScrollArea>
#include <QWidget>

namespace folvane {

// The scroll area that shows the canvas.
inline QScrollArea* scroll_of(const QWidget* window) {
    return window->findChild<QScrollArea*>(QStringLiteral("canvas_scroll"));
}
inline AnnotationToolbar* toolbar_of(const QWidget* window) { return window->findChild<AnnotationToolbar*>(); }

}  // namespace folvane
