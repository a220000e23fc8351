/*
 * Runs a capture as a chain of single-shot timer ticks. tick() takes a grab and, by the phase,
 * either arms the timer again or passes the frame to settled(), which feeds the stitcher and calls
 * step() for the next notch. last_frame_ is the reference while waiting for a notch to show,
 * last_grab_ while waiting for the pixels to rest. finish() ends the run and reports whatever is
 * stitched.
 */
#include "capture/scroll_capture.h"

#include "base/logging.h"
#include "base/timing.h"
#include "capture/scroll_backend.h"
#include "capture/scroll_stitcher.h"

namespace folvane {

const char* scroll_end_word(ScrollOutcome::End end) {
    switch (end) {
    case ScrollOutcome::End::EndOfContent:
        return "end of content";
    case ScrollOutcome::End::HeightLimit:
        return "height limit";
    case ScrollOutcome::End::Stopped:
        return "stopped";
    case ScrollOutcome::End::Mismatch:
        return "mismatch";
    case ScrollOutcome::End::Failed:
        return "failed";
    }
    return "";
}

// The limit is raised to the region's height so that the first frame fits whole: a region 900 high
// with a limit of 500 runs with 900.
ScrollCapture::ScrollCapture(std::unique_ptr<ScrollBackend> backend, QRect region, int max_height, QObject* parent)
    : QObject(parent),
      backend_(std::move(backend)),
      region_(region),
      max_height_(std::max(max_height, region.height())) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        QElapsedTimer work;
        work.start();
        guarded(lcApp(), "Scrolling capture error", [this] { tick(); });
        work_ns_ += work.nsecsElapsed();
    });
}

ScrollCapture::~ScrollCapture() = default;

// phase_clock_ starts before the delay, so the first frame has about 3000 - 250 = 2750 ms of
// grabbing in which to settle.
void ScrollCapture::start() {
    running_ = true;
    phase_ = Phase::FirstFrame;
    phase_clock_.start();
    timer_.start(kStartDelayMs);
}

void ScrollCapture::stop() {
    if (!running_)
        return;
    // Queued, so finished() is not emitted inside the caller's stop(). running_ is tested again
    // because a tick or an earlier stop() can end the run first, and finished() would then come
    // twice.
    QTimer::singleShot(0, this, [this] {
        if (running_)
            finish(ScrollOutcome::End::Stopped);
    });
}

void ScrollCapture::tick() {
    if (!running_)
        return;
    if (backend_->button_down()) {
        finish(ScrollOutcome::End::Stopped);
        return;
    }
    QString error;
    const QImage frame = backend_->grab(region_, &error);
    if (frame.isNull()) {
        finish(ScrollOutcome::End::Failed, error);
        return;
    }
    switch (phase_) {
    case Phase::FirstFrame:
    case Phase::Settle:
        // On the first tick last_grab_ is null, so the first frame takes at least two grabs.
        // Equality is tested before the timeout, so a frame that comes to rest late still counts.
        if (!last_grab_.isNull() && frame == last_grab_) {
            settled(frame);
            return;
        }
        if (phase_clock_.elapsed() > kSettleTimeoutMs) {
            finish(ScrollOutcome::End::Mismatch, QStringLiteral("the content under the region does not hold still"));
            return;
        }
        last_grab_ = frame;
        break;
    case Phase::WaitForChange:
        if (frame == last_frame_) {
            if (phase_clock_.elapsed() > kNoChangeMs) {
                settled(frame);  // the stitcher calls it the end
                return;
            }
        } else {
            // The changed frame is the first of the pair to compare, and the clock restarts so
            // that settling gets its full timeout, whatever the wait for the change used up.
            phase_ = Phase::Settle;
            phase_clock_.start();
            last_grab_ = frame;
        }
        break;
    }
    timer_.start(kPollMs);
}

void ScrollCapture::settled(const QImage& frame) {
    last_grab_ = QImage();
    if (!stitcher_) {
        stitcher_ = std::make_unique<ScrollStitcher>(frame);
        last_frame_ = frame;
        emit progress(stitcher_->height());
        step();
        return;
    }
    const StitchResult result = stitcher_->add(frame);
    switch (result.step) {
    case StitchStep::NoChange:
        finish(ScrollOutcome::End::EndOfContent);
        return;
    case StitchStep::Mismatch:
        finish(ScrollOutcome::End::Mismatch, result.reason);
        return;
    case StitchStep::Appended:
        ++steps_;
        break;
    }
    last_frame_ = frame;
    // A notch can overshoot the limit: 950 rows plus 120 with a limit of 1000 gives 1070, reported
    // as 1000, the height result_image() cuts to.
    emit progress(std::min(stitcher_->height(), max_height_));
    if (stitcher_->height() >= max_height_) {
        finish(ScrollOutcome::End::HeightLimit);
        return;
    }
    step();
}

void ScrollCapture::step() {
    if (const QString error = backend_->scroll_down(region_.center()); !error.isEmpty()) {
        finish(ScrollOutcome::End::Failed, error);
        return;
    }
    phase_ = Phase::WaitForChange;
    phase_clock_.start();
    timer_.start(kPollMs);
}

QImage ScrollCapture::result_image() const {
    if (!stitcher_)
        return {};
    return stitcher_->image(max_height_);
}

void ScrollCapture::finish(ScrollOutcome::End end, const QString& reason) {
    timer_.stop();
    running_ = false;
    ScrollOutcome outcome{end, result_image(), reason};
    // Our own work per step, the waits for the window's repaint left out.
    const double work_ms = steps_ > 0 ? work_ns_ / 1e6 / steps_ : 0;
    qCDebug(lcTiming).noquote() << QStringLiteral("scrolling capture: %1 ms of work per step over %2 steps")
                                       .arg(work_ms, 0, 'f', 2)
                                       .arg(steps_);
    qCInfo(lcApp).noquote() << QStringLiteral(
                                   "Scrolling capture ended (%1): %2 x %3 px, %4 steps, %5 ms of work per step%6")
                                   .arg(QLatin1String(scroll_end_word(end)))
                                   .arg(outcome.image.width())
                                   .arg(outcome.image.height())
                                   .arg(steps_)
                                   .arg(work_ms, 0, 'f', 1)
                                   .arg(reason.isEmpty() ? QString() : QStringLiteral("; ") + reason);
    // running() is already false for the slots. The timer's lambda still adds to work_ns_ after
    // tick() returns, so a directly connected slot has to put off deleting this object.
    emit finished(outcome);
}

}  // namespace folvane
