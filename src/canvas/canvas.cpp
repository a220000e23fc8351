#include "canvas/canvas.h"

#include "canvas/annotation_shape.h"
#include "canvas/render.h"

#include "base/logging.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace folvane {

namespace {
double clamp_zoom(double z) { return std::max(kZoomMin, std::min(z, kZoomMax)); }

// What a refine step may take of the event loop: the rest of a 60 Hz frame is left for input.
constexpr int kRefineBudgetMs = 10;
}  // namespace

AnnotationCanvas::AnnotationCanvas(const QPixmap& shot, double zoom, QWidget* parent)
    : QWidget(parent), document_(shot), controller_(document_), scene_(document_), zoom_(clamp_zoom(zoom)) {
    controller_.set_zoom(zoom_);
    connect(&controller_, &CanvasController::repaint_needed, this, &AnnotationCanvas::on_repaint_needed);
    connect(&controller_, &CanvasController::cursor_changed, this, [this](Qt::CursorShape shape) { setCursor(shape); });
    connect(&controller_, &CanvasController::annotation_added, this, &AnnotationCanvas::annotation_added);
    connect(&controller_, &CanvasController::crop_requested, this, &AnnotationCanvas::on_crop_requested);
    refine_timer_.setSingleShot(true);
    refine_timer_.setInterval(0);
    connect(&refine_timer_, &QTimer::timeout, this, &AnnotationCanvas::refine_step);
    apply_zoom_size();
    setMouseTracking(true);
    setCursor(controller_.cursor());
}

AnnotationCanvas::~AnnotationCanvas() = default;

// ---------------------------------------------------------------- zoom

void AnnotationCanvas::set_zoom(double factor) {
    finalize_text();
    factor = clamp_zoom(factor);
    if (std::abs(factor - zoom_) < 0.001)
        return;
    zoom_ = factor;
    controller_.set_zoom(zoom_);
    apply_zoom_size();
    emit zoom_changed(zoom_);
    update();
}

void AnnotationCanvas::apply_zoom_size() {
    const int w = std::max(1, static_cast<int>(std::trunc(screenshot().width() * zoom_)));
    const int h = std::max(1, static_cast<int>(std::trunc(screenshot().height() * zoom_)));
    setFixedSize(w, h);
}

void AnnotationCanvas::on_repaint_needed(QRect area) {
    if (area.isNull())
        update();
    else
        update(area);
}

// ---------------------------------------------------------------- edits through the controller

void AnnotationCanvas::undo() {
    finalize_text();
    const qint64 before = screenshot().cacheKey();
    controller_.undo();
    follow_screenshot(before, false);
}

void AnnotationCanvas::redo() {
    const qint64 before = screenshot().cacheKey();
    controller_.redo();
    follow_screenshot(before, false);
}

void AnnotationCanvas::follow_screenshot(qint64 before, bool by_crop) {
    if (screenshot().cacheKey() == before)
        return;
    apply_zoom_size();
    update();
    emit screenshot_changed(by_crop);
}

void AnnotationCanvas::select(int index) { controller_.select(index); }
void AnnotationCanvas::deselect() { controller_.deselect(); }
void AnnotationCanvas::delete_selected() { controller_.delete_selected(); }
void AnnotationCanvas::nudge_selected(int dx, int dy) { controller_.nudge_selected(dx, dy); }
void AnnotationCanvas::duplicate_selected() { controller_.duplicate_selected(); }

void AnnotationCanvas::set_tool(Tool tool) {
    finalize_text();
    controller_.set_tool(tool);
}

void AnnotationCanvas::set_color(const QColor& color) {
    controller_.set_color(color);
    if (text_edit_)
        text_edit_->setStyleSheet(text_style());
}

void AnnotationCanvas::set_width(int width) {
    controller_.set_width(width);
    if (text_edit_) {
        QFont f = text_edit_->font();
        f.setPixelSize(text_display_size(width, zoom_));
        text_edit_->setFont(f);
        auto_resize_text();
    }
}

// ---------------------------------------------------------------- mouse

void AnnotationCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    guarded(lcCanvas(), "mousePressEvent error", [&] {
        finalize_text();
        open_text_editor(controller_.press(to_image(event->position())));
    });
}

void AnnotationCanvas::mouseMoveEvent(QMouseEvent* event) {
    guarded(lcCanvas(), "mouseMoveEvent error",
            [&] { controller_.move(to_image(event->position()), event->modifiers()); });
}

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    guarded(lcCanvas(), "mouseReleaseEvent error", [&] { controller_.release(to_image(event->position())); });
}

void AnnotationCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    guarded(lcCanvas(), "mouseDoubleClickEvent error", [&] {
        finalize_text();
        open_text_editor(controller_.double_click(to_image(event->position())));
    });
}

// The controller asks from inside a release; the press that started the crop has already
// committed any open text.
void AnnotationCanvas::on_crop_requested(QRect area) {
    const qint64 before = screenshot().cacheKey();
    if (document_.crop(area))
        follow_screenshot(before, true);
}

bool AnnotationCanvas::crop(const QRect& area) {
    finalize_text();
    controller_.deselect();
    const qint64 before = screenshot().cacheKey();
    if (!document_.crop(area))
        return false;
    follow_screenshot(before, true);
    return true;
}

// ---------------------------------------------------------------- paint

void AnnotationCanvas::paintEvent(QPaintEvent* event) {
    guarded(lcCanvas(), "paintEvent error", [&] {
        QPainter painter(this);
        if (!painter.isActive())
            return;
        const QRegion region = event->region() & rect();
        if (scene_.usable(size())) {
            scene_.paint(painter, region, size(), zoom_);
            if (scene_.refining() && !refine_timer_.isActive())
                refine_timer_.start();
        } else {
            scene_.draw_scene(painter, region, zoom_);
        }
        painter.resetTransform();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(zoom_, zoom_);
        try {
            if (const std::optional<Annotation>& shape = controller_.shape())
                scene_.draw(painter, *shape, zoom_);
        } catch (...) {
            log_current_exception(lcCanvas(), QtWarningMsg, QStringLiteral("Drawing the shape in progress failed"));
        }
        try {
            if (document_.has_selection()) {
                const Annotation& a = document_.annotations().at(document_.selected());
                QList<QPointF> handles;
                for (const Handle& h : annotation_handles(a))
                    handles.append(h.first);
                draw_selection(painter, annotation_bounding_rect(a), handles, zoom_);
            }
        } catch (...) {
            log_current_exception(lcCanvas(), QtWarningMsg, QStringLiteral("Drawing the selection failed"));
        }
    });
}

void AnnotationCanvas::refine_step() {
    guarded(lcCanvas(), "Drawing the scene of the zoom failed", [&] {
        if (!scene_.usable(size()))
            return;
        if (scene_.refine(size(), zoom_, kRefineBudgetMs))
            update();
        else if (scene_.refining())
            refine_timer_.start();
    });
}

void AnnotationCanvas::set_scene_cache_enabled(bool enabled) {
    scene_.set_enabled(enabled);
    update();
}

// ---------------------------------------------------------------- export

namespace {
// One attempt to put `image` on the clipboard.  QClipboard::setImage reports nothing, so the
// attempt reads the clipboard back and counts it as failed when no image is there.
void put_image_on_clipboard(const QImage& image) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw std::runtime_error("no clipboard available");
    clipboard->setImage(image, QClipboard::Clipboard);
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasImage())
        throw std::runtime_error("the clipboard does not hold the image");
}
}  // namespace

bool AnnotationCanvas::copy_to_clipboard() {
    QImage image;
    try {
        image = render_to_image();
        if (image.isNull()) {
            qCWarning(lcCanvas) << "rendering the canvas gave a null image";
            return false;
        }
    } catch (...) {
        log_current_exception(lcCanvas(), QtWarningMsg, QStringLiteral("Failed to render canvas for clipboard"));
        return false;
    }

    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        try {
            put_image_on_clipboard(image);
            return true;
        } catch (...) {
            if (attempt == kAttempts) {
                log_current_exception(lcCanvas(), QtWarningMsg,
                                      QStringLiteral("Clipboard copy failed after 3 attempts"));
                return false;
            }
            QApplication::processEvents();
        }
    }
    return false;
}

bool AnnotationCanvas::save_to_file(const QString& path, const QString& format, int quality) {
    const QImage image = render_to_image();
    if (image.isNull())
        return false;
    return image.save(path, format.toLatin1().constData(), quality);
}

QImage AnnotationCanvas::render_to_image() { return flatten(export_scene()); }

ExportScene AnnotationCanvas::export_scene() {
    try {
        finalize_text();
    } catch (...) {
        log_current_exception(lcCanvas(), QtWarningMsg, QStringLiteral("Committing the text before export failed"));
    }
    deselect();
    return scene_.export_scene();
}

QByteArray AnnotationCanvas::render_to_bytes(const QString& format, int quality) {
    const QImage image = render_to_image();
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    if (!image.save(&buffer, format.toLatin1().constData(), quality))
        return {};
    return bytes;
}

bool AnnotationCanvas::has_active_text() const { return text_edit_ && text_edit_->isVisible(); }

}  // namespace folvane
