#pragma once
// The driver of a scrolling capture: a state machine on the GUI thread whose every wait is a
// timer, so the event loop runs between grabs.  One round:
//
//   turn the wheel one notch at the region's centre
//   -> grab the region every kPollMs until it differs from the last frame (the window scrolled);
//      still the same after kNoChangeMs: the end of the content
//   -> grab until two grabs in a row are equal (the pixels have settled); still moving after
//      kSettleTimeoutMs: stop, the content does not hold still
//   -> ScrollStitcher::add, and the next round.
//
// It ends on the first of: the end of the content, the height limit (the content is cut short
// above the footer to fit it),
// a frame the stitcher refuses, stop() (Escape, a click), a backend failure.  Every run that
// starts ends with one finished(); the image holds what was stitched exactly, null only when
// not even the first frame could be grabbed.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <memory>

namespace folvane {

class ScrollBackend;
class ScrollStitcher;

struct ScrollOutcome {
    enum class End { EndOfContent, HeightLimit, Stopped, Mismatch, Failed };

    End end = End::Failed;
    QImage image;
    // Why it stopped early, for the user (Mismatch, Failed); empty otherwise.
    QString reason;
};

// "end of content", "height limit", ...: for logs.
const char* scroll_end_word(ScrollOutcome::End end);

class ScrollCapture : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 15;
    static constexpr int kNoChangeMs = 700;
    static constexpr int kSettleTimeoutMs = 3000;
    // Before the first frame: the overlay that chose the region must have left the screen.
    static constexpr int kStartDelayMs = 250;

    // `region` in desktop image pixels; `max_height` in pixels (at least the region's height).
    ScrollCapture(std::unique_ptr<ScrollBackend> backend, QRect region, int max_height, QObject* parent = nullptr);
    ~ScrollCapture() override;

    void start();
    // Ends the run now with what is stitched so far (finished() comes from the event loop).
    void stop();
    bool running() const { return running_; }
    QRect region() const { return region_; }

signals:
    // The stitched image's height so far.
    void progress(int height);
    void finished(const folvane::ScrollOutcome& outcome);

private:
    enum class Phase { FirstFrame, WaitForChange, Settle };

    void tick();
    void step();
    void settled(const QImage& frame);
    void finish(ScrollOutcome::End end, const QString& reason = {});
    QImage result_image() const;

    std::unique_ptr<ScrollBackend> backend_;
    QRect region_;
    int max_height_;
    std::unique_ptr<ScrollStitcher> stitcher_;
    QTimer timer_;
    QElapsedTimer phase_clock_;
    Phase phase_ = Phase::FirstFrame;
    QImage last_frame_;   // the frame stitched last
    QImage last_grab_;    // the grab before this one, while settling
    qint64 work_ns_ = 0;  // spent in grabs, comparisons and stitching (for the log)
    int steps_ = 0;       // frames stitched after the first
    bool running_ = false;
};

}  // namespace folvane

Q_DECLARE_METATYPE(folvane::ScrollOutcome)
