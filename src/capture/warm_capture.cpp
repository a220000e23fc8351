#include "capture/warm_capture.h"

#include "base/logging.h"
#include "capture/region_selector.h"

namespace folvane {

namespace {
int idle_release_ms() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(kIdleReleaseEnv, &ok);
    return ok && ms > 0 ? ms : kIdleReleaseMs;
}
}  // namespace

WarmCapture::WarmCapture(std::function<void()> release_backend) : release_backend_(std::move(release_backend)) {
    timer_.setSingleShot(true);
    timer_.setInterval(idle_release_ms());
    QObject::connect(&timer_, &QTimer::timeout,
                     [this] { guarded(lcApp(), "Releasing the kept capture memory failed", [&] { release(); }); });
}

WarmCapture::~WarmCapture() { delete selector_.data(); }

RegionSelector* WarmCapture::selector_for(const DesktopGrab& grab, bool* made) {
    timer_.stop();
    *made = !selector_;
    if (selector_)
        selector_->reload(grab);
    else
        selector_ = new RegionSelector(grab);
    return selector_;
}

RegionSelector* WarmCapture::selector() const { return selector_; }

void WarmCapture::touch() { timer_.start(); }

void WarmCapture::release() {
    if (selector_ && selector_->is_visible()) {
        timer_.start();
        return;
    }
    // Deleted later: this may run inside one of the selector's own handlers.
    if (selector_)
        selector_->deleteLater();
    selector_ = nullptr;
    if (release_backend_)
        release_backend_();
    qCInfo(lcCapture) << "Idle: released the overlays and the grab's memory";
}

}  // namespace folvane
