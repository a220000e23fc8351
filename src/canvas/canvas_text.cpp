// The in-place text editor: opening it, growing it and committing its text through the
// controller, which also decides where one opens.

#include "canvas/canvas.h"

#include "base/logging.h"

#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace folvane {

QString AnnotationCanvas::text_style() const {
    const QString c = controller_.color().name();
    return QStringLiteral(
               "QTextEdit{background:transparent;border:none;color:%1;padding:2px;"
               "selection-background-color:%1;selection-color:#fff;}")
        .arg(c);
}

void AnnotationCanvas::open_text_editor(const std::optional<TextEditRequest>& request) {
    if (!request)
        return;
    start_text(request->origin, request->bold);
    if (text_edit_ && !request->text.isEmpty()) {
        text_edit_->setPlainText(request->text);
        text_edit_->moveCursor(QTextCursor::End);
    }
}

void AnnotationCanvas::edit_text(int index, QPointF click) {
    // Committing an open editor appends, so `index` still names the same annotation.
    finalize_text();
    open_text_editor(controller_.edit_text(index, click));
}

void AnnotationCanvas::start_text(QPointF p, bool bold) {
    // One editor at a time: an editor still open keeps its text only by being committed.
    finalize_text();
    try {
        text_image_pos_ = p;
        const int d = text_display_size(controller_.width(), zoom_);
        auto* edit = new QTextEdit(this);
        text_edit_ = edit;
        edit->setFont(text_font(d, bold));
        edit->setStyleSheet(text_style());
        const int x = int(std::trunc(p.x() * zoom_));
        const int y = int(std::trunc(p.y() * zoom_));
        edit->setGeometry(x, y, std::max(100, width() - x), int(std::trunc(d * 1.8)) + 8);
        edit->setLineWrapMode(QTextEdit::NoWrap);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->document()->setDocumentMargin(2);
        connect(edit, &QTextEdit::textChanged, this, &AnnotationCanvas::auto_resize_text);
        edit->show();
        edit->setFocus();
    } catch (...) {
        log_current_exception(lcCanvas(), QtWarningMsg, QStringLiteral("Opening the text editor failed"));
        if (text_edit_)
            text_edit_->deleteLater();
        text_edit_ = nullptr;
        text_image_pos_.reset();
    }
}

void AnnotationCanvas::auto_resize_text() {
    if (!text_edit_)
        return;
    QTextEdit* edit = text_edit_;
    int h = int(std::trunc(edit->document()->size().height())) + 8;
    const int hmin = int(std::trunc(edit->font().pixelSize() * 1.8)) + 8;
    h = std::max(h, hmin);
    const int hmax = height() - edit->y();
    h = std::min(h, std::max(hmax, hmin));
    edit->setFixedHeight(h);
}

void AnnotationCanvas::finalize_text() {
    if (!text_edit_) {
        text_edit_ = nullptr;
        text_image_pos_.reset();
        return;
    }
    QTextEdit* edit = text_edit_;
    if (!edit->isVisible())
        return;
    const QPointF origin = text_image_pos_.value_or(QPointF(edit->pos()) / zoom_);
    const bool bold = edit->font().weight() == QFont::Bold;
    const QString text = edit->toPlainText();
    edit->hide();
    edit->deleteLater();
    text_edit_ = nullptr;
    text_image_pos_.reset();
    controller_.commit_text(origin, text, bold);
    update();
}

}  // namespace folvane
