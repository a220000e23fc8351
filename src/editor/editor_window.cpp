#include "editor/editor_window.h"

#include "base/logging.h"
#include "canvas/annotation.h"
#include "canvas/canvas.h"
#include "editor/editor_sizing.h"
#include "editor/image_drop.h"
#include "editor/notification.h"
#include "editor/toolbar.h"
#include "share/upload_job.h"
#include "ui/app_icon.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDropEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace folvane {

namespace {

QRect primary_available_geometry() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect(0, 0, 1280, 800);
}

}  // namespace

EditorWindow::EditorWindow(const QPixmap& screenshot, QWidget* parent) : QMainWindow(parent) {
    ts_ = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    setWindowTitle(window_title());
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(editor_window_style());
    setWindowIcon(get_app_icon());
    setAcceptDrops(true);

    const QRect available = primary_available_geometry();
    const double z0 = editor_initial_zoom(screenshot.size(), available);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    scroll_ = new QScrollArea(central);
    scroll_->setObjectName(QStringLiteral("canvas_scroll"));
    scroll_->setStyleSheet(editor_scroll_style());
    scroll_->setWidgetResizable(false);  // the canvas keeps its own fixed size
    scroll_->setAlignment(Qt::AlignCenter);

    canvas_ = new AnnotationCanvas(screenshot, z0);
    scroll_->setWidget(canvas_);
    layout->addWidget(scroll_, 1);

    toolbar_ = new AnnotationToolbar(central);
    layout->addWidget(toolbar_);
    setCentralWidget(central);

    connect_canvas(canvas_);
    connect(toolbar_, &AnnotationToolbar::save_clicked, this, [this] { save(); });
    connect(toolbar_, &AnnotationToolbar::upload_clicked, this, [this] { upload(); });
    connect(toolbar_, &AnnotationToolbar::settings_clicked, this, &EditorWindow::open_settings);
    connect(toolbar_, &AnnotationToolbar::preferences_clicked, this, &EditorWindow::open_preferences);
    // The menu's "Copy to Clipboard" does what Ctrl+C does.
    connect(toolbar_, &AnnotationToolbar::copy_clicked, this, [this] { copy(); });
    connect(toolbar_, &AnnotationToolbar::pin_clicked, this, [this] { pin(); });
    connect(toolbar_, &AnnotationToolbar::copy_text_clicked, this, [this] { copy_text(); });
    connect(toolbar_, &AnnotationToolbar::redact_secrets_clicked, this, [this] { redact_secrets(); });
    connect(this, &EditorWindow::upload_done, this, &EditorWindow::on_upload_result);

    create_shortcuts();

    canvas_->installEventFilter(this);
    qApp->installEventFilter(this);

    resize(editor_initial_window_size(screenshot.size(), z0, available));
    // The canvas clamps the zoom into its limits; the read-out shows the zoom it really uses.
    toolbar_->set_zoom_level(canvas_->zoom());
}

EditorWindow::~EditorWindow() {
    destroying_ = true;
    close_upload_toasts();
    if (qApp)
        qApp->removeEventFilter(this);
}

// Wires the toolbar's choices into `c` and `c`'s signals into the window.
void EditorWindow::connect_canvas(AnnotationCanvas* c) {
    connect(toolbar_, &AnnotationToolbar::tool_selected, c, &AnnotationCanvas::set_tool);
    connect(toolbar_, &AnnotationToolbar::color_changed, c, &AnnotationCanvas::set_color);
    connect(toolbar_, &AnnotationToolbar::width_changed, c, &AnnotationCanvas::set_width);
    connect(c, &AnnotationCanvas::screenshot_changed, this, &EditorWindow::on_screenshot_changed);
    connect(c, &AnnotationCanvas::zoom_changed, this, &EditorWindow::on_zoom_level_changed);
}

void EditorWindow::create_shortcuts() {
    struct Entry {
        const char* keys;
        std::function<void()> command;
    };
    // Commands that must not fire while text is being typed check that themselves.  The undo
    // and redo keys act on whichever canvas is current when they fire.
    const Entry table[] = {
        {"Ctrl+C", [this] { copy(); }},
        {"Ctrl+S", [this] { save(); }},
        {"Ctrl+Z", [this] { canvas_->undo(); }},
        {"Ctrl+Y", [this] { canvas_->redo(); }},
        {"Ctrl+Shift+Z", [this] { canvas_->redo(); }},
        {"Ctrl+U", [this] { upload(); }},
        {"Ctrl+P", [this] { pin(); }},
        {"Ctrl+T", [this] { copy_text(); }},
        {"Ctrl+Shift+R", [this] { redact_secrets(); }},
        {"Delete", [this] { delete_selected(); }},
        {"Backspace", [this] { delete_selected(); }},
        {"Escape", [this] { deselect(); }},
        {"Ctrl+0", [this] { zoom_fit(); }},
        {"Ctrl+1", [this] { zoom_100(); }},
        {"Ctrl+=", [this] { zoom_in(); }},
        {"Ctrl+-", [this] { zoom_out(); }},
        {"Up", [this] { nudge(0, -1); }},
        {"Down", [this] { nudge(0, 1); }},
        {"Left", [this] { nudge(-1, 0); }},
        {"Right", [this] { nudge(1, 0); }},
        {"Shift+Up", [this] { nudge(0, -10); }},
        {"Shift+Down", [this] { nudge(0, 10); }},
        {"Shift+Left", [this] { nudge(-10, 0); }},
        {"Shift+Right", [this] { nudge(10, 0); }},
        {"Ctrl+A", [this] { select_last(); }},
        {"Ctrl+D", [this] { duplicate_selected(); }},
    };
    for (const Entry& e : table) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(e.keys)), this);
        connect(shortcut, &QShortcut::activated, this, e.command);
    }
    // A key per tool, from the tool table.
    for (const ToolRow& row : tool_table()) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(row.shortcut)), this);
        connect(shortcut, &QShortcut::activated, this, [this, tool = row.tool] { try_tool(tool); });
    }
}

// ---------------------------------------------------------------- guarded commands

void EditorWindow::try_tool(Tool tool) {
    if (canvas_->has_active_text())
        return;
    canvas_->set_tool(tool);
    toolbar_->set_active_tool(tool);
}

void EditorWindow::nudge(int dx, int dy) {
    if (canvas_->has_active_text())
        return;
    canvas_->nudge_selected(dx, dy);
}

void EditorWindow::select_last() {
    if (canvas_->has_active_text())
        return;
    if (!canvas_->annotations().isEmpty())
        canvas_->select(int(canvas_->annotations().size()) - 1);
}

void EditorWindow::duplicate_selected() {
    if (canvas_->has_active_text())
        return;
    canvas_->duplicate_selected();
}

void EditorWindow::delete_selected() {
    if (canvas_->has_active_text())
        return;
    canvas_->delete_selected();
}

void EditorWindow::deselect() {
    if (canvas_->has_active_text())
        return;
    canvas_->deselect();
}

// ---------------------------------------------------------------- zoom

void EditorWindow::zoom_fit() {
    // No 100 % cap here: a small image is enlarged to fit (the canvas clamps at its maximum).
    canvas_->set_zoom(editor_fit_zoom(scroll_->viewport()->size(), canvas_->screenshot().size(),
                                      std::numeric_limits<double>::infinity()));
}

void EditorWindow::zoom_100() { canvas_->set_zoom(1.0); }

void EditorWindow::zoom_in() { canvas_->set_zoom(canvas_->zoom() * kZoomStep); }

void EditorWindow::zoom_out() { canvas_->set_zoom(canvas_->zoom() / kZoomStep); }

void EditorWindow::on_zoom_level_changed(double zoom) { toolbar_->set_zoom_level(zoom); }

// One wheel event is one zoom step; the image point under the pointer stays under it.
void EditorWindow::wheel_zoom(QWheelEvent* event) {
    const int d = event->angleDelta().y();
    if (d == 0)
        return;
    const double old_zoom = canvas_->zoom();
    const double factor = d > 0 ? kZoomStep : 1.0 / kZoomStep;
    const double new_zoom = std::clamp(old_zoom * factor, kZoomMin, kZoomMax);
    if (std::abs(new_zoom - old_zoom) < 0.001)
        return;
    const QPointF pos = event->position();
    QScrollBar* h = scroll_->horizontalScrollBar();
    QScrollBar* v = scroll_->verticalScrollBar();
    const int hs = h->value();
    const int vs = v->value();
    canvas_->set_zoom(new_zoom);
    const double ratio = new_zoom / old_zoom;
    h->setValue(editor_anchored_scroll(pos.x(), ratio, hs));
    v->setValue(editor_anchored_scroll(pos.y(), ratio, vs));
}

// ---------------------------------------------------------------- event filter

bool EditorWindow::eventFilter(QObject* object, QEvent* event) {
    bool filtered = false;
    guarded(lcEditor(), "eventFilter error", [&] { filtered = filter(object, event); });
    return filtered;
}

bool EditorWindow::filter(QObject* object, QEvent* event) {
    if (destroying_ || !object || !event)
        return false;
    if (event->type() == QEvent::Wheel && object == canvas_) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            wheel_zoom(wheel);
            return true;  // swallowed whether or not the zoom changed
        }
    }
    // A focused child (the canvas's text editor above all) never claims Ctrl+C, so the window's
    // shortcut fires and Ctrl+C always copies the whole annotated image.
    if (event->type() == QEvent::ShortcutOverride && object->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(object);
        auto* key = static_cast<QKeyEvent*>(event);
        if (widget != this && isAncestorOf(widget) && (key->modifiers() & Qt::ControlModifier) &&
            key->key() == Qt::Key_C) {
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(object, event);
}

// ---------------------------------------------------------------- crop

void EditorWindow::on_screenshot_changed(bool by_crop) {
    const QSize image = canvas_->screenshot().size();
    const QRect available = primary_available_geometry();
    // A crop fits the cut into the view it was made in; an undo or redo sizes the window as a
    // new one opened on that picture would be (the uncropped picture would be tiny in the view
    // of its crop).
    const double z =
        by_crop ? editor_fit_zoom(scroll_->viewport()->size(), image, 1.0) : editor_initial_zoom(image, available);
    canvas_->set_zoom(z);
    toolbar_->set_zoom_level(canvas_->zoom());
    scroll_->horizontalScrollBar()->setValue(0);
    scroll_->verticalScrollBar()->setValue(0);
    resize(by_crop ? editor_cropped_window_size(image, canvas_->zoom(), available)
                   : editor_initial_window_size(image, canvas_->zoom(), available));
}

// ---------------------------------------------------------------- opened files, drops

void EditorWindow::load_annotations(QList<Annotation> annotations, int next_number) {
    canvas_->document().load(std::move(annotations), next_number);
    canvas_->update();
}

void EditorWindow::show_notice(const QString& title, const QString& text) {
    auto* toast = new ToastNotification(title, text, ToastKind::Notice, 6000);
    toast->show_animated();
    toasts_.append(toast);
}

void EditorWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (dropped_image_files(event->mimeData()).isEmpty()) {
        event->ignore();  // the drag shows it cannot land here
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void EditorWindow::dropEvent(QDropEvent* event) {
    const QStringList files = dropped_image_files(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit files_dropped(files);
}

// ---------------------------------------------------------------- closing

void EditorWindow::closeEvent(QCloseEvent* event) {
    if (qApp)
        qApp->removeEventFilter(this);
    close_upload_toasts();
    // Uploads still under way finish without the window (the picture reaches the server and is
    // recorded); their results, connected to the window, find nothing to show and are dropped.
    // Each job deletes itself when it is done.
    for (UploadJob* job : findChildren<UploadJob*>(Qt::FindDirectChildrenOnly))
        job->setParent(nullptr);
    closed_ = true;
    QMainWindow::closeEvent(event);
}

}  // namespace folvane
