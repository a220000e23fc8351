#include "editor/notification.h"

#include "base/logging.h"
#include "platform/system_font.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace folvane {

QPoint toast_start_pos(const QRect& available, const QSize& size) {
    return {available.right() - size.width() - ToastNotification::kMargin, available.bottom() + 10};
}

QPoint toast_target_pos(const QRect& available, const QSize& size) {
    return {available.right() - size.width() - ToastNotification::kMargin,
            available.bottom() - size.height() - ToastNotification::kMargin};
}

QString shorten_url(const QString& url) {
    if (url.size() < 50)
        return url;
    return url.left(20) + QStringLiteral("...") + url.right(25);
}

QStringList wrap_toast_text(const QString& text, const QFont& font, int width, int max_lines) {
    QStringList lines;
    if (max_lines <= 0)
        return lines;
    // Every kind of line break starts a new line; breaks at the end draw nothing.
    QStringList paragraphs = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    while (!paragraphs.isEmpty() && paragraphs.last().isEmpty())
        paragraphs.removeLast();

    // Where each line starts: its paragraph and its first character.  An empty paragraph (a
    // blank line in the text) is one empty line, like any other.
    struct LineStart {
        qsizetype paragraph;
        int start;
        int length;
    };
    QList<LineStart> starts;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        if (paragraphs[p].isEmpty()) {
            starts.append({p, 0, 0});
            continue;
        }
        QTextLayout layout(paragraphs[p], font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts.append({p, line.textStart(), line.textLength()});
        }
        layout.endLayout();
    }

    const bool cut = starts.size() > max_lines;
    const qsizetype whole = cut ? max_lines - 1 : starts.size();
    for (qsizetype i = 0; i < whole; ++i) {
        QString piece = paragraphs[starts[i].paragraph].mid(starts[i].start, starts[i].length);
        while (piece.endsWith(QLatin1Char(' ')))
            piece.chop(1);
        lines << piece;
    }
    if (cut) {
        // The last line there is room for: what is left, on one line, cut with an ellipsis.
        const LineStart& from = starts[whole];
        QStringList rest{paragraphs[from.paragraph].mid(from.start)};
        for (qsizetype q = from.paragraph + 1; q < paragraphs.size(); ++q)
            rest << paragraphs[q];
        rest.removeAll(QString());
        const QFontMetrics metrics(font);
        QString last = metrics.elidedText(rest.join(QLatin1Char(' ')) + QChar(0x2026), Qt::ElideRight, width);
        if (!last.endsWith(QChar(0x2026)))
            last += QChar(0x2026);
        lines << last;
    }
    return lines;
}

QString text_copied_message(const QString& text) {
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    for (QString& line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    if (lines.isEmpty())
        return {};
    if (lines.size() == 1)
        return lines.first();
    return lines.first() + QStringLiteral(" (+%1 lines)").arg(lines.size() - 1);
}

namespace {

// The message of a toast: plain text, wrapped by wrap_toast_text() and drawn line by line.
// text() stays the whole message.
class ToastMessage : public QLabel {
public:
    ToastMessage(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
    }

    QStringList lines(int width) const {
        return wrap_toast_text(text(), font(), width, ToastNotification::kMaxMessageLines);
    }
    int height_for(int width) const { return int(lines(width).size()) * QFontMetrics(font()).lineSpacing(); }

    QSize sizeHint() const override { return {0, height_for(width() > 0 ? width() : 1)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {
        guarded(lcEditor(), "ToastMessage.paintEvent error", [&] {
            QPainter p(this);
            p.setFont(font());
            p.setPen(palette().color(foregroundRole()));
            const QFontMetrics metrics(font());
            int y = metrics.ascent();
            for (const QString& line : lines(width())) {
                p.drawText(0, y, line);
                y += metrics.lineSpacing();
            }
        });
    }
};

struct IconStyle {
    QString glyph;
    const char* color;
    const char* circle;
};

IconStyle icon_style(ToastKind kind) {
    switch (kind) {
    case ToastKind::Success:
        return {QString(QChar(0x2713)), kToastSuccessColor, kToastSuccessCircle};
    case ToastKind::Error:
        return {QString(QChar(0x2717)), kToastErrorColor, kToastErrorCircle};
    case ToastKind::Uploading:
    case ToastKind::Info:
        return {QString(QChar(0x2191)), kToastInfoColor, kToastInfoCircle};
    case ToastKind::Notice:
        return {QStringLiteral("i"), kToastInfoColor, kToastInfoCircle};
    }
    return {QString(QChar(0x2191)), kToastInfoColor, kToastInfoCircle};
}

}  // namespace

ToastNotification::ToastNotification(const QString& title, const QString& message, ToastKind kind, int duration_ms)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), duration_(duration_ms) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing (after the fade, on a click, or by the editor) is the end of the toast.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    const IconStyle style = icon_style(kind);
    auto* icon = new QLabel(style.glyph, this);
    icon->setObjectName(QStringLiteral("toast_icon"));
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("QLabel{color:%1; font-size:22px; font-weight:bold;"
                                       "background:%2; border-radius:16px; padding:0; "
                                       "text-align:center;}")
                            .arg(QLatin1String(style.color), QLatin1String(style.circle)));
    row->addWidget(icon);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);

    auto* title_label = new QLabel(title, this);
    title_label->setObjectName(QStringLiteral("toast_title"));
    title_label->setTextFormat(Qt::PlainText);
    QFont title_font(system_font(), 10);
    title_font.setBold(true);
    title_label->setFont(title_font);
    title_label->setStyleSheet(QStringLiteral("QLabel{color:#ffffff; background:transparent;}"));
    column->addWidget(title_label);

    auto* message_label = new ToastMessage(message, this);
    message_label->setObjectName(QStringLiteral("toast_message"));
    message_label->setFont(QFont(system_font(), 8));
    message_label->setStyleSheet(QStringLiteral("QLabel{color:#aaaaaa; background:transparent;}"));
    column->addWidget(message_label);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("toast_progress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    progress_->setStyleSheet(QStringLiteral("QProgressBar{background:#3a3a3a; border:none; border-radius:2px;}"
                                            "QProgressBar::chunk{background:%1; border-radius:2px;}")
                                 .arg(QLatin1String(style.color)));
    progress_->hide();
    column->addWidget(progress_);
    column->addStretch(1);

    row->addLayout(column, 1);
    age_.start();

    // As tall as the whole message needs (kMaxMessageLines at most), never below HEIGHT.
    const int text_width = kWidth - 16 - 16 - 32 - 12;
    message_label->setFixedWidth(text_width);
    const int needed = 12 + title_label->sizeHint().height() + 2 + message_label->height_for(text_width) + 12;
    setFixedSize(kWidth, std::max(int(kHeight), needed));

    // Timer and animations are children: they end with the toast and never fire into a
    // deleted one.
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &ToastNotification::dismiss);
    slide_anim_ = new QPropertyAnimation(this, "pos", this);
}

void ToastNotification::show_animated() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QPoint start = toast_start_pos(available, size());
    const QPoint target = toast_target_pos(available, size());

    move(start);
    show();

    slide_anim_->stop();
    slide_anim_->setDuration(kSlideMs);
    slide_anim_->setStartValue(start);
    slide_anim_->setEndValue(target);
    slide_anim_->setEasingCurve(QEasingCurve::OutCubic);
    slide_anim_->start();

    if (duration_ > 0)
        timer_->start(duration_);
}

void ToastNotification::set_progress(qint64 sent, qint64 total) {
    if (age_.elapsed() < kProgressDelayMs)
        return;
    if (total <= 0) {
        progress_->setRange(0, 0);
    } else {
        // Per mille: the bar's int range holds any file size that way.
        progress_->setRange(0, 1000);
        progress_->setValue(int(std::clamp<qint64>(sent * 1000 / total, 0, 1000)));
    }
    progress_->show();
}

void ToastNotification::dismiss() {
    if (fade_ || !isVisible())
        return;
    opacity_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacity_);  // the toast owns the effect from here on
    fade_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_->setDuration(kFadeMs);
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    fade_->setEasingCurve(QEasingCurve::InQuad);
    connect(fade_, &QPropertyAnimation::finished, this, &QWidget::close);
    fade_->start();
}

void ToastNotification::paintEvent(QPaintEvent*) {
    guarded(lcEditor(), "ToastNotification.paintEvent error", [&] {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width(), height()), 10, 10);
        p.fillPath(path, QColor(30, 30, 30, 240));
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.drawPath(path);
    });
}

void ToastNotification::mousePressEvent(QMouseEvent* event) {
    guarded(lcEditor(), "ToastNotification.mousePressEvent error", [&] {
        event->accept();
        close();  // deletes the toast once control is back in the event loop
    });
}

void ToastNotification::closeEvent(QCloseEvent* event) {
    // Nothing may act on a closed toast while its deferred deletion is pending.
    timer_->stop();
    slide_anim_->stop();
    if (fade_)
        fade_->stop();
    QWidget::closeEvent(event);
}

ToastNotification* show_uploading() {
    auto* toast = new ToastNotification(QStringLiteral("Uploading..."), QStringLiteral("Sending screenshot to server"),
                                        ToastKind::Uploading, 0);
    toast->show_animated();
    return toast;
}

ToastNotification* show_upload_success(const QString& url, int elapsed_ms, bool link_copied) {
    QString title = QStringLiteral("Uploaded");
    if (elapsed_ms != 0)
        title += QStringLiteral(" (%1ms)").arg(elapsed_ms);
    const QString label = link_copied ? QStringLiteral("Link copied: ") : QStringLiteral("Link: ");
    auto* toast = new ToastNotification(title, label + shorten_url(url), ToastKind::Success, 4000);
    toast->show_animated();
    return toast;
}

ToastNotification* show_upload_error(const QString& error) {
    // Four seconds for a short text; a long one (the fix is often at its end) stays longer to be
    // read, up to ten.
    const int duration = int(qBound(qsizetype(4000), 4000 + 50 * (error.size() - 80), qsizetype(10000)));
    auto* toast = new ToastNotification(QStringLiteral("Upload Failed"), error, ToastKind::Error, duration);
    toast->show_animated();
    return toast;
}

}  // namespace folvane
