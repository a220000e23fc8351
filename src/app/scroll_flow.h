#pragma once
// A scrolling capture once its region is chosen: the driver (capture/scroll_capture.h) and the
// indicator beside the region, run together; at the end the stitched picture goes to an editor
// and an early stop is told to the user.  One at a time.  GUI thread.

#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

namespace folvane {

class ScrollCapture;
class ScrollIndicator;
struct ScrollOutcome;

class ScrollFlow : public QObject {
    Q_OBJECT
public:
    using OpenEditor = std::function<void(const QPixmap& image)>;
    // A message for the user (a tray balloon): title, text, and whether it is a warning.
    using Tell = std::function<void(const QString& title, const QString& text, bool warning)>;

    ScrollFlow(OpenEditor open_editor, Tell tell, QObject* parent = nullptr);
    ~ScrollFlow() override;

    static QString title() { return QStringLiteral("Scrolling Capture"); }

    // Starts on `region` (desktop image pixels), or tells the user why it cannot (no backend on
    // this desktop, one already running).
    void start(const QRect& region);
    bool running() const;
    // Ends a running capture with what it has (as Escape does).
    void stop();

private:
    void on_finished(const ScrollOutcome& outcome);

    OpenEditor open_editor_;
    Tell tell_;
    std::unique_ptr<ScrollCapture> capture_;
    std::unique_ptr<ScrollIndicator> indicator_;
};

// What the user is told when a capture stopped before the end of the content for another
// reason than theirs; "" when there is nothing to tell.
QString scroll_outcome_message(const ScrollOutcome& outcome);

}  // namespace folvane
