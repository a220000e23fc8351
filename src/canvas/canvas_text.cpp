// The in-place text editor: opening it, growing it, committing it and re-editing a text.

#include "canvas/canvas.h"

#include "base/logging.h"

#include <QFontMetrics>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace folvane {

QString AnnotationCanvas::text_style() const {
    const QString c = current_color_.name();
    return QStringLiteral(
               "QTextEdit{background:transparent;border:none;color:%1;padding:2px;"
               "selection-background-color:%1;selection-color:#fff;}")
        .arg(c);
}

void AnnotationCanvas::start_text(QPointF p, bool bold) {
    // One editor at a time: an editor still open keeps its text only by being committed.
    finalize_text();
    text_image_pos_ = p;
    const int d = text_display_size(current_width_, zoom_);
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
    const QString text = edit->toPlainText().trimmed();
    if (!text.isEmpty()) {
        const QPointF q = text_image_pos_.value_or(QPointF(edit->pos()) / zoom_);
        const int s = text_size_for_width(current_width_);
        const bool bold = edit->font().weight() == QFont::Bold;
        const QFontMetrics fm(text_font(s, bold));
        const QPointF baseline(q.x() + 4, q.y() + 4 + fm.ascent());
        Annotation a(bold ? Tool::TextBold : Tool::Text, current_color_, current_width_, {baseline}, text, s);
        save_undo();
        annotations_.append(a);
        emit annotation_added();
    }
    edit->hide();
    edit->deleteLater();
    text_edit_ = nullptr;
    text_image_pos_.reset();
    update();
}

void AnnotationCanvas::edit_text_annotation(int index, QPointF click) {
    if (index < 0 || index >= annotations_.size())
        return;
    // A double-click reaches here without the press that commits an open editor.  Committing
    // appends, so `index` still names the same annotation.
    finalize_text();
    save_undo();
    const Annotation a = annotations_.at(index);
    const bool bold = a.tool == Tool::TextBold;
    const QPointF base = a.points.isEmpty() ? click : a.points.front();
    const QFontMetrics fm(text_font(a.font_size, bold));
    const QPointF origin(base.x() - 4, base.y() - fm.ascent() - 4);
    annotations_.removeAt(index);
    deselect();
    current_color_ = QColor(a.color);
    current_width_ = a.width;
    start_text(origin, bold);
    if (text_edit_) {
        text_edit_->setPlainText(a.text);
        text_edit_->moveCursor(QTextCursor::End);
    }
    update();
}

}  // namespace folvane
