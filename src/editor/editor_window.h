#pragma once
// One editor window per screenshot: the annotation canvas in a scroll area, the toolbar below
// it, the keyboard shortcuts, wheel and key zoom, and the window's fit after a crop and its undo.
// Image files dropped on the window are handed on (files_dropped) to open in editors of their
// own; the picture shown stays.

#include "canvas/annotation.h"
#include "canvas/tool.h"
#include "settings/settings.h"

#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

class QDragEnterEvent;
class QDropEvent;
class QScrollArea;
class QTimer;
class QWheelEvent;

namespace folvane {

class AnnotationCanvas;
class AnnotationToolbar;
class PreferencesDialog;
class UploadConfigDialog;
class ToastNotification;

class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit EditorWindow(const QPixmap& screenshot, QWidget* parent = nullptr);
    ~EditorWindow() override;

    // Starts the picture with `annotations` (z-order) and the badge number `next_number`, as a
    // file opened with its annotations has them: no undo step, nothing selected.  Before any edit.
    void load_annotations(QList<Annotation> annotations, int next_number);
    // A toast with an "i" that tells something about the picture (e.g. how a file was opened);
    // it fades out on its own, as the other toasts do.
    void show_notice(const QString& title, const QString& text);

    // The canvas, for the window's whole life (a crop cuts its picture, undo brings it back).
    AnnotationCanvas* canvas() const { return canvas_; }

    // Starts an upload job (share/upload_job.h) for the annotated image to the active server
    // (editor_actions.cpp) and returns at once; without a usable server the upload settings open
    // instead.  The result arrives through upload_done; closing the window drops it.
    void upload();

    // The local time the window was made, "HH:MM:SS": its own title is "Folvane " and this.
    const QString& created_at() const { return ts_; }

    // Commands bound to shortcuts.  The guarded ones do nothing while text is being typed.
    void try_tool(Tool tool);
    void zoom_fit();
    void zoom_100();
    void zoom_in();
    void zoom_out();

    // Copy, save and the rest of the export commands (editor_actions.cpp).
    void copy();
    void save();
    // What Save does once its file dialog has closed: the annotated image as it is now goes to
    // `path` in the background; a failure shows a box.
    void save_as(const QString& path, const Settings& settings);
    // The annotated image in a pin window of its own (which outlives this window).
    void pin();
    // The text in the annotated image on the clipboard, recognised off the GUI thread; a toast
    // shows its first line, or why there is none.
    void copy_text();
    // Reads the annotated image off the GUI thread and covers every secret found in it (e-mail
    // and IP addresses, keys, tokens, card numbers: output/secret_finder.h) with a black redact
    // box, all in one undo step; a toast shows the progress and the outcome.  One run at a time;
    // the result is dropped when the window closed or the picture was cropped meanwhile.
    void redact_secrets();
    void open_settings();
    void open_preferences();

signals:
    // One upload's result, shown by the window: its toast, the URL on the clipboard, the title.
    void upload_done(bool success, const QString& url, const QString& error, int elapsed_ms);
    // PNG or JPEG files were dropped on the window: their local paths, in the order dropped.
    void files_dropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Drags that carry image files are taken (as a copy); any other drag is refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // True once the window was closed (it is deleted soon after): results that arrive meanwhile
    // show nothing.
    bool was_closed() const { return closed_; }

    // Keyboard edits of the selection, guarded like the commands above.
    void nudge(int dx, int dy);
    void select_last();
    void duplicate_selected();
    void delete_selected();
    void deselect();

    // The window's own title: "Folvane " and the time the window was made.
    QString window_title() const { return QStringLiteral("Folvane ") + ts_; }
    // Shows `title` for `ms` milliseconds, then the window's own title again.
    void flash_title(const QString& title, int ms);

    void on_zoom_level_changed(double zoom);
    void on_screenshot_changed(bool by_crop);
    void on_upload_result(bool success, const QString& url, const QString& error, int elapsed_ms);
    void open_settings_with_notice(const QString& notice);

    bool filter(QObject* object, QEvent* event);
    void wheel_zoom(QWheelEvent* event);
    void connect_canvas(AnnotationCanvas* c);
    void create_shortcuts();

    // Closes every "Uploading..." toast of a window whose results will never come.
    void close_upload_toasts();

    QString ts_;                       // local time of creation, "HH:MM:SS"
    QTimer* title_flash_ = nullptr;    // ends the title flash shown now
    QList<QPointer<QWidget>> toasts_;  // toasts shown and not yet removed; empty once gone
    QScrollArea* scroll_ = nullptr;
    AnnotationCanvas* canvas_ = nullptr;
    AnnotationToolbar* toolbar_ = nullptr;

    bool destroying_ = false;
    QList<QPointer<ToastNotification>> upload_toasts_;  // the "Uploading..." toasts shown, one per upload
    bool closed_ = false;                               // closed by the user or the program
    bool finding_secrets_ = false;                      // a Redact Secrets run is under way
    // The dialogs open now (one of each kind), children of the window.
    QPointer<QWidget> save_dialog_;
    QPointer<UploadConfigDialog> settings_dialog_;
    QPointer<PreferencesDialog> preferences_dialog_;
};

}  // namespace folvane
