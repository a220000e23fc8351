// The in-place text editor: opening it, growing it, committing it and re-editing a text.

#include "canvas/canvas.h"

#include "base/logging.h"

#include <QFontMetrics>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace folvane {

QString AnnotationCanvas::_text_style() const {
    const QString c = current_color.name();
    return QStringLiteral(
               "QTextEdit{background:transparent;border:none;color:%1;padding:2px;"
               "selection-background-color:%1;selection-color:#fff;}")
        .arg(c);
}

void AnnotationCanvas::_start_text(QPointF p, bool bold) {
    // One editor at a time: an editor still open keeps its text only by being committed.
    _finalize_text();
    try {
        _text_image_pos = p;
        const int d = text_display_size(current_width, _zoom);
        auto* edit = new QTextEdit(this);
        _text_edit = edit;
        edit->setFont(text_font(d, bold));
        edit->setStyleSheet(_text_style());
        const int x = int(std::trunc(p.x() * _zoom));
        const int y = int(std::trunc(p.y() * _zoom));
        edit->setGeometry(x, y, std::max(100, width() - x), int(std::trunc(d * 1.8)) + 8);
        edit->setLineWrapMode(QTextEdit::NoWrap);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->document()->setDocumentMargin(2);
        connect(edit, &QTextEdit::textChanged, this, &AnnotationCanvas::_auto_resize_text);
        edit->show();
        edit->setFocus();
    } catch (...) {
        log_current_exception(lcCanvas(), QtWarningMsg, QStringLiteral("_start_text error"));
        if (_text_edit)
            _text_edit->deleteLater();
        _text_edit = nullptr;
        _text_image_pos.reset();
    }
}

void AnnotationCanvas::_auto_resize_text() {
    if (!_text_edit)
        return;
    try {
        QTextEdit* edit = _text_edit;
        int h = int(std::trunc(edit->document()->size().height())) + 8;
        const int hmin = int(std::trunc(edit->font().pixelSize() * 1.8)) + 8;
        h = std::max(h, hmin);
        const int hmax = height() - edit->y();
        h = std::min(h, std::max(hmax, hmin));
        edit->setFixedHeight(h);
    } catch (...) {
        log_current_exception(lcCanvas(), QtWarningMsg, QStringLiteral("Resizing the text editor failed"));
    }
}

void AnnotationCanvas::_finalize_text() {
    if (!_text_edit) {
        _text_edit = nullptr;
        _text_image_pos.reset();
        return;
    }
    QTextEdit* edit = _text_edit;
    if (!edit->isVisible())
        return;
    const QString text = edit->toPlainText().trimmed();
    if (!text.isEmpty()) {
        const QPointF q = _text_image_pos.value_or(QPointF(edit->pos()) / _zoom);
        const int s = text_size_for_width(current_width);
        const bool bold = edit->font().weight() == QFont::Bold;
        const QFontMetrics fm(text_font(s, bold));
        const QPointF baseline(q.x() + 4, q.y() + 4 + fm.ascent());
        Annotation a(bold ? Tool::TextBold : Tool::Text, current_color, current_width, {baseline}, text, s);
        _save_undo();
        annotations.append(a);
        emit annotation_added();
    }
    edit->hide();
    edit->deleteLater();
    _text_edit = nullptr;
    _text_image_pos.reset();
    update();
}

void AnnotationCanvas::_edit_text_annotation(int index, QPointF click) {
    if (index < 0 || index >= annotations.size())
        return;
    // A double-click reaches here without the press that commits an open editor.  Committing
    // appends, so `index` still names the same annotation.
    _finalize_text();
    _save_undo();
    const Annotation a = annotations.at(index);
    const bool bold = a.tool == Tool::TextBold;
    const QPointF base = a.points.isEmpty() ? click : a.points.front();
    const QFontMetrics fm(text_font(a.font_size, bold));
    const QPointF origin(base.x() - 4, base.y() - fm.ascent() - 4);
    annotations.removeAt(index);
    _deselect();
    current_color = QColor(a.color);
    current_width = a.width;
    _start_text(origin, bold);
    if (_text_edit) {
        _text_edit->setPlainText(a.text);
        _text_edit->moveCursor(QTextCursor::End);
    }
    update();
}

}  // namespace folvane
