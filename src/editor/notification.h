#pragma once
// Toasts: small dark popups that slide up into the bottom-right corner of the primary screen,
// stay for a while and fade away.  The editor window reports uploads through the three
// show_* functions at the bottom and keeps the toasts they return behind QPointer guards.

#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGraphicsOpacityEffect;
class QProgressBar;
class QPropertyAnimation;
class QTimer;

namespace folvane {

// Where a toast of `size` starts its slide (just below the visible area) and where it stops
// (16 pixels in from the bottom-right corner) on a screen whose available area is `available`.
// QRect::right()/bottom() are the last column/row, so both are inclusive.
QPoint toast_start_pos(const QRect& available, const QSize& size);
QPoint toast_target_pos(const QRect& available, const QSize& size);

// The link as the success toast shows it: whole below 50 characters, otherwise the first 20,
// "..." and the last 25 (48 characters in all).
QString shorten_url(const QString& url);

// `text` broken into the lines a toast draws in `font` within `width` pixels: at spaces where a
// word fits, anywhere inside a word that alone is wider (a URL, a path); a line break in the text
// (\n, \r\n or \r) starts a new line, and a blank line in the text is one empty line; line breaks
// at the end draw nothing.  At most `max_lines` lines: when text is left over, the last line
// holds the rest joined by spaces and ends in an ellipsis.  Empty text gives no lines.
QStringList wrap_toast_text(const QString& text, const QFont& font, int width, int max_lines);

// The message of the "Text Copied" toast for recognised `text`: its first line that is not blank,
// followed by " (+N lines)" where N counts the other lines that are not blank.  Empty when the
// text has no line that is not blank.
QString text_copied_message(const QString& text);

// What a toast reports; each kind has its own glyph and colours.
enum class ToastKind {
    Success,    // a tick
    Error,      // a cross
    Uploading,  // the upload arrow
    Info,       // other work under way (reading text): the same arrow
    Notice,     // something worth knowing about what the editor shows: an "i"
};

class ToastNotification : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 80;  // the least height; a long message makes the toast taller
    // The message's lines at most (the toast is then about 190 pixels tall); a longer message is
    // cut at the end of the last line.
    static constexpr int kMaxMessageLines = 10;
    static constexpr int kMargin = 16;
    static constexpr int kSlideMs = 300;
    static constexpr int kFadeMs = 400;
    // Progress reported sooner than this after the toast was built is not shown: a quick upload
    // gets no bar that flashes up and vanishes.
    static constexpr int kProgressDelayMs = 500;

    // Builds the hidden toast.  A duration of 0 keeps the toast until it is closed.
    explicit ToastNotification(const QString& title, const QString& message, ToastKind kind = ToastKind::Success,
                               int duration_ms = 4000);

    // Places the toast at the primary screen's corner, shows it without activating it, slides
    // it in and starts the dismissal timer (the slide is part of the duration).
    void show_animated();

    int duration() const { return duration_; }

    // A progress bar under the message (object name "toast_progress"), from kProgressDelayMs on:
    // `sent` of `total` bytes, or a busy bar while the total is unknown (0).
    void set_progress(qint64 sent, qint64 total);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Fades the toast out, then closes it; closing deletes it.
    void dismiss();

    int duration_;
    QTimer* timer_ = nullptr;
    QPropertyAnimation* slide_anim_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QElapsedTimer age_;
};

// "Uploading...", kept until the caller closes it (on the result; set_progress() on the way), the
// success toast with the shortened link (and the time taken when elapsed_ms is not 0) for 4 s,
// the failure toast with the whole error (it often says how to put things right) for 4 s, longer
// for a long text.  Each is shown at once and returned; it deletes itself when it is done.
// Messages are plain text: a server's reply is never read as markup.
// With link_copied false (the user switched the automatic URL copy off) the success toast shows
// "Link: " instead of "Link copied: ", so it never claims a copy that did not happen.
ToastNotification* show_uploading();
ToastNotification* show_upload_success(const QString& url, int elapsed_ms = 0, bool link_copied = true);
ToastNotification* show_upload_error(const QString& error);

}  // namespace folvane
