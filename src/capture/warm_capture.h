#pragma once
// What makes the next capture fast, kept between captures and let go of when the tray program
// has been idle for a while.
//
// Policy.  A capture is fast when its memory is already there: the shared memory segment the
// grab goes into (the capture backend's), and the overlay windows of the region selector with
// their backing stores (together a few times the desktop's size: ~60 MB per copy at 5120 x
// 2880).  After a capture the tray program keeps them, so that the next capture only grabs and
// paints; kIdleReleaseMs after the last capture ended it releases them all, so that a tray
// program nobody uses stays small, and the next capture pays the cold start once.  Every
// capture (region, full screen, `folvane capture` through the socket) restarts the clock; a
// visible overlay is never released.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace folvane {

class RegionSelector;
struct DesktopGrab;

// Three minutes.  FOLVANE_WARM_IDLE_MS overrides it (tests only, to watch a release happen).
inline constexpr int kIdleReleaseMs = 3 * 60 * 1000;
inline constexpr char kIdleReleaseEnv[] = "FOLVANE_WARM_IDLE_MS";

class WarmCapture {
public:
    // `release_backend` lets go of the grab's memory (the capture backend's).
    explicit WarmCapture(std::function<void()> release_backend);
    ~WarmCapture();
    WarmCapture(const WarmCapture&) = delete;
    WarmCapture& operator=(const WarmCapture&) = delete;

    // The kept selector, reloaded with `grab`, or a new one when none is kept (then `made` is
    // set, for the caller to connect it).  The clock stops until the capture has ended.
    RegionSelector* selector_for(const DesktopGrab& grab, bool* made);
    // The kept selector; null when none is kept.
    RegionSelector* selector() const;

    // A capture ended (or used the grab): the clock starts again from now.
    void touch();
    // Lets go of the kept selector and the backend's memory at once; a visible selector stays
    // and the clock starts again.
    void release();

private:
    std::function<void()> release_backend_;
    QTimer timer_;
    QPointer<RegionSelector> selector_;
};

}  // namespace folvane
