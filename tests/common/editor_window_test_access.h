#pragma once
// The editor window's state and commands as the tests and benchmarks see them: EditorWindow
// names this struct its friend.  EditorWindowTestAccess(w).scroll() is the window's scroll
// area, EditorWindowTestAccess(w).save() its Save command.

#include "editor/editor_window.h"

#include <QPointer>

namespace folvane {

struct EditorWindowTestAccess {
    EditorWindow& w;

    explicit EditorWindowTestAccess(EditorWindow& window) : w(window) {}
    explicit EditorWindowTestAccess(EditorWindow* window) : w(*window) {}
    explicit EditorWindowTestAccess(const QPointer<EditorWindow>& window) : w(*window) {}

    // ---- state ----
    const QString& ts() const { return w.ts_; }
    const QList<QPointer<QWidget>>& toasts() const { return w.toasts_; }
    QScrollArea* scroll() const { return w.scroll_; }
    AnnotationToolbar* toolbar() const { return w.toolbar_; }

    // ---- commands ----
    void try_tool(Tool tool) { w.try_tool(tool); }
    void zoom_100() { w.zoom_100(); }
    void zoom_in() { w.zoom_in(); }
    void zoom_out() { w.zoom_out(); }
    void copy() { w.copy(); }
    void save() { w.save(); }
    void save_as(const QString& path, const Settings& settings) { w.save_as(path, settings); }
    void pin() { w.pin(); }
    void copy_text() { w.copy_text(); }
    void open_settings() { w.open_settings(); }
    void open_preferences() { w.open_preferences(); }
    void on_crop(const QPixmap& cropped) { w.on_crop(cropped); }
};

}  // namespace folvane
