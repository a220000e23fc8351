#include "capture/desktop_grabber.h"

#include "base/logging.h"
#include "base/timing.h"
#include "capture/capture.h"
#include "capture/capture_choice.h"
#include "capture/region_selector.h"

#include <QGuiApplication>

namespace folvane {

namespace {

bool runs_on_worker(const QString& backend) {
    return backend == QLatin1String("wlr") || backend == QLatin1String("kwin");
}

std::unique_ptr<GrabRequest> make_single_request(const QString& backend) {
    if (backend == QLatin1String("portal"))
        return std::make_unique<PortalGrabRequest>();
    if (runs_on_worker(backend)) {
        return std::make_unique<ThreadedGrabRequest>(backend, [backend] {
            std::unique_ptr<CaptureBackend> made = make_named_capture_backend(backend);
            if (!made)
                qCWarning(lcCapture).noquote() << "No capture backend" << backend << "in this build";
            return made;
        });
    }
    CaptureChoice alone;
    alone.backend = backend;
    return std::make_unique<ImmediateGrabRequest>(make_chosen_capture_backend(alone));
}

}  // namespace

std::unique_ptr<GrabRequest> make_grab_request(const CaptureChoice& choice) {
    // Backends answering at once fall back inside their own grab (x11shm to qt).
    if (!runs_on_worker(choice.backend) && choice.backend != QLatin1String("portal"))
        return std::make_unique<ImmediateGrabRequest>(make_chosen_capture_backend(choice));
    if (!choice.warning.isEmpty())
        qCWarning(lcCapture).noquote() << choice.warning;
    std::unique_ptr<GrabRequest> first = make_single_request(choice.backend);
    if (choice.fallback.isEmpty())
        return first;
    const QString fallback = choice.fallback;
    return std::make_unique<FallbackGrabRequest>(std::move(first),
                                                 [fallback] { return make_single_request(fallback); });
}

DesktopGrabber::DesktopGrabber(QObject* parent)
    : DesktopGrabber([] { return make_grab_request(choose_capture_backend(current_capture_facts())); }, parent) {}

DesktopGrabber::DesktopGrabber(Factory make, QObject* parent)
    : QObject(parent), make_(std::move(make)), warm_([this] { release_backend(); }) {}

DesktopGrabber::~DesktopGrabber() = default;

GrabRequest& DesktopGrabber::current() {
    if (!request_) {
        request_ = make_();
        connect(request_.get(), &GrabRequest::answered, this, &DesktopGrabber::on_answer);
        qCInfo(lcCapture).noquote() << "Capture backend:" << request_->name();
    }
    return *request_;
}

bool DesktopGrabber::pending() const { return request_ && request_->running(); }

QString DesktopGrabber::busy_reason() const {
    if (!pending())
        return {};
    const QString name = request_->name();
    const QString what =
        name == QLatin1String("portal") ? QStringLiteral("screenshot portal") : QStringLiteral("%1 capture").arg(name);
    return QStringLiteral("another capture is waiting for the desktop's ") + what;
}

QString DesktopGrabber::backend_name() { return current().name(); }

bool DesktopGrabber::request() {
    if (pending())
        return false;
    timing_mark("grab requested");
    // No grab writes the memory a visible overlay shows: the overlay takes a copy of its picture.
    if (RegionSelector* selector = warm_.selector(); selector && selector->is_visible())
        selector->detach_image();
    QString refused;
    if (QGuiApplication::screens().isEmpty())
        refused = QStringLiteral("there is no screen");
    else if (!has_screen_capture_permission(true))
        refused = QStringLiteral("this program may not record the screen");
    if (!refused.isEmpty()) {
        GrabResult result;
        result.reason = refused;
        on_answer(result);
        return true;
    }
    return current().start();
}

void DesktopGrabber::cancel() {
    if (pending())
        request_->cancel();
}

void DesktopGrabber::on_answer(const GrabResult& result) {
    timing_mark("grab answered");
    if (result.status == GrabResult::Status::Failed)
        qCWarning(lcCapture).noquote() << "The desktop grab failed:" << result.reason;
    else if (result.status == GrabResult::Status::Cancelled)
        qCInfo(lcCapture).noquote() << "The desktop grab was cancelled:" << result.reason;
    emit answered(result);
}

void DesktopGrabber::release_backend() {
    // A grab under way keeps its backend; the next idle release takes it.
    if (pending())
        return;
    request_.reset();
}

}  // namespace folvane
