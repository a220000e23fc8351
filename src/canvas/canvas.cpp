#include "canvas/canvas.h"

#include "base/logging.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace folvane {

namespace {
double clamp_zoom(double z) { return std::max(kZoomMin, std::min(z, kZoomMax)); }
}  // namespace

AnnotationCanvas::AnnotationCanvas(const QPixmap& shot, double zoom, QWidget* parent)
    : QWidget(parent), screenshot_(shot), zoom_(clamp_zoom(zoom)) {
    apply_zoom_size();
    setMouseTracking(true);
    update_cursor();
}

AnnotationCanvas::~AnnotationCanvas() = default;

// ---------------------------------------------------------------- zoom and coordinates

void AnnotationCanvas::set_zoom(double factor) {
    finalize_text();
    factor = clamp_zoom(factor);
    if (std::abs(factor - zoom_) < 0.001)
        return;
    zoom_ = factor;
    apply_zoom_size();
    emit zoom_changed(zoom_);
    update();
}

void AnnotationCanvas::apply_zoom_size() {
    const int w = std::max(1, static_cast<int>(std::trunc(screenshot_.width() * zoom_)));
    const int h = std::max(1, static_cast<int>(std::trunc(screenshot_.height() * zoom_)));
    setFixedSize(w, h);
}

QPointF AnnotationCanvas::to_image(QPointF widget_point) const { return widget_point / zoom_; }

QPointF AnnotationCanvas::to_widget(QPointF image_point) const { return image_point * zoom_; }

// ---------------------------------------------------------------- undo

// The snapshot copies the list by value.  Qt's containers are copy-on-write, so the copy is
// cheap: the snapshot and the live list share the annotations (and each annotation's point
// list) until one side changes, and the side that changes detaches first.  A snapshot can
// therefore never see a later edit, yet fifty snapshots of a canvas with long freehand strokes
// hold each stroke's points once as long as the stroke is not edited.
CanvasSnapshot AnnotationCanvas::snapshot() const { return CanvasSnapshot{annotations_, next_number_}; }

void AnnotationCanvas::save_undo() {
    undo_stack_.append(snapshot());
    while (undo_stack_.size() > kUndoLimit)
        undo_stack_.removeFirst();
    redo_stack_.clear();
}

void AnnotationCanvas::undo() {
    finalize_text();
    deselect();
    if (undo_stack_.isEmpty())
        return;
    redo_stack_.append(snapshot());
    CanvasSnapshot s = undo_stack_.takeLast();
    annotations_ = std::move(s.annotations);
    next_number_ = s.next_number;
    update();
}

void AnnotationCanvas::redo() {
    deselect();
    if (redo_stack_.isEmpty())
        return;
    undo_stack_.append(snapshot());
    CanvasSnapshot s = redo_stack_.takeLast();
    annotations_ = std::move(s.annotations);
    next_number_ = s.next_number;
    update();
}

// ---------------------------------------------------------------- tool, colour, width

void AnnotationCanvas::set_tool(Tool tool) {
    finalize_text();
    current_tool_ = tool;
    update_cursor();
}

void AnnotationCanvas::set_color(const QColor& color) {
    current_color_ = QColor(color);
    if (text_edit_)
        text_edit_->setStyleSheet(text_style());
    if (selection_valid() && annotations_.at(selected_idx_).color != color) {
        save_undo();
        annotations_[selected_idx_].color = QColor(color);
        update();
    }
}

void AnnotationCanvas::set_width(int width) {
    const int previous = current_width_;
    current_width_ = width;
    if (text_edit_) {
        QFont f = text_edit_->font();
        f.setPixelSize(text_display_size(width, zoom_));
        text_edit_->setFont(f);
        auto_resize_text();
    }
    if (selection_valid() && width != previous) {
        save_undo();
        Annotation& a = annotations_[selected_idx_];
        a.width = width;
        if (is_text_tool(a.tool))
            a.font_size = text_size_for_width(width);
        update();
    }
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
    finalize_text();
    deselect();

    const QImage image = render_pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        qCWarning(lcCanvas) << "The canvas gave no image for the clipboard";
        return false;
    }

    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        try {
            put_image_on_clipboard(image);
            return true;
        } catch (...) {
            if (attempt == attempts) {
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
    finalize_text();
    deselect();
    return current_scene();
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
