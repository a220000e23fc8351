#pragma once
// What the programs ask for the desktop: one object that owns the backend (chosen as
// capture_choice.h says, made on the first request), the pending request, the one-at-a-time
// rule and what is kept warm between captures (warm_capture.h).
//
//   DesktopGrabber grabber;
//   connect(&grabber, &DesktopGrabber::answered, ..., [](const GrabResult& r) { ... });
//   if (!grabber.request()) ... grabber.busy_reason() says why nothing comes ...
//
// Every accepted request() gets exactly one answered(): Finished with the desktop, Failed with a
// reason (no screen, no permission, the backend failed), or Cancelled.  X11, Qt's grab and the
// test backend answer before request() returns; the compositor backends answer later from the
// event loop (grab_request.h), the GUI staying live meanwhile.  A request while one is pending is
// refused.  GUI thread.
//
// A grab may wrap the backend's kept memory (DesktopGrab::kept_memory): it stays this grab's
// until the next request or release().  The kept region selector is given a copy of its picture
// before a request while it is visible, so that a grab never writes what an overlay shows.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "capture/grab_request.h"
#include "capture/warm_capture.h"

namespace folvane {

struct CaptureChoice;
class RegionSelector;

// The grab request for `choice`: the portal's own, compositor backends on a worker thread,
// the rest at once; a fallback behind it where the choice names one.
std::unique_ptr<GrabRequest> make_grab_request(const CaptureChoice& choice);

class DesktopGrabber : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<GrabRequest>()>;

    // Requests for this session's backend (make_grab_request of the current choice).
    explicit DesktopGrabber(QObject* parent = nullptr);
    // Requests that `make` makes, again after every release().
    explicit DesktopGrabber(Factory make, QObject* parent = nullptr);
    ~DesktopGrabber() override;

    // Asks for the desktop: true when taken (one answered() follows, perhaps before this
    // returns), false while another request is pending.
    bool request();
    bool pending() const;
    // Why a request now would be refused; "" when it would not.
    QString busy_reason() const;
    // Answers a pending request with Cancelled.
    void cancel();
    // The backend's name ("x11shm", "wlr", "portal", ...); makes the backend when none is made.
    QString backend_name();

    // The overlays kept between captures (see warm_capture.h).
    WarmCapture& warm() { return warm_; }
    const WarmCapture& warm() const { return warm_; }

signals:
    void answered(const folvane::GrabResult& result);

private:
    GrabRequest& current();
    void on_answer(const GrabResult& result);
    void release_backend();

    Factory make_;
    std::unique_ptr<GrabRequest> request_;
    WarmCapture warm_;
};

}  // namespace folvane
