#include "capture/grab_request.h"

#include "base/logging.h"
#include "capture/capture_backend_portal.h"

#include <QThread>

namespace folvane {

GrabResult GrabResult::from_grab(DesktopGrab grab) {
    GrabResult result;
    if (grab.ok()) {
        result.status = Status::Finished;
    } else {
        result.status = grab.cancelled ? Status::Cancelled : Status::Failed;
        result.reason = grab.error.isEmpty() ? QStringLiteral("the grab gave no picture") : grab.error;
    }
    result.grab = std::move(grab);
    return result;
}

GrabResult GrabResult::cancelled(const QString& reason) {
    GrabResult result;
    result.status = Status::Cancelled;
    result.reason = reason;
    return result;
}

GrabRequest::~GrabRequest() = default;

bool GrabRequest::start() {
    if (running_)
        return false;
    running_ = true;
    begin(++ticket_);
    return true;
}

void GrabRequest::cancel() {
    if (!running_)
        return;
    ++ticket_;  // whatever the backend still sends for the cancelled grab is dropped
    running_ = false;
    emit answered(GrabResult::cancelled(QStringLiteral("cancelled")));
}

void GrabRequest::deliver(quint64 ticket, const GrabResult& result) {
    if (!running_ || ticket != ticket_)
        return;
    running_ = false;
    emit answered(result);
}

// ---- immediate ----

ImmediateGrabRequest::ImmediateGrabRequest(std::unique_ptr<CaptureBackend> backend, QObject* parent)
    : GrabRequest(parent), backend_(std::move(backend)) {}

ImmediateGrabRequest::~ImmediateGrabRequest() = default;

QString ImmediateGrabRequest::name() const { return backend_->name(); }

void ImmediateGrabRequest::begin(quint64 ticket) { deliver(ticket, GrabResult::from_grab(backend_->grab())); }

// ---- threaded ----

// Owns the backend on the worker thread.
class ThreadedGrabRequest::Worker : public QObject {
public:
    explicit Worker(Factory make) : make_(std::move(make)) {}

    DesktopGrab grab() {
        if (!backend_) {
            const Factory make = std::move(make_);
            make_ = nullptr;
            if (make)
                backend_ = make();
            if (!backend_) {
                DesktopGrab none;
                none.error = QStringLiteral("the capture backend could not be made");
                return none;
            }
        }
        return backend_->grab();
    }

private:
    Factory make_;
    std::unique_ptr<CaptureBackend> backend_;
};

ThreadedGrabRequest::ThreadedGrabRequest(QString name, Factory make, QObject* parent)
    : GrabRequest(parent), name_(std::move(name)), thread_(new QThread), worker_(new Worker(std::move(make))) {
    thread_->setObjectName(QStringLiteral("grab-") + name_);
    worker_->moveToThread(thread_);
    // The backend goes with the worker, on the worker's thread, before that thread ends.
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

ThreadedGrabRequest::~ThreadedGrabRequest() {
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void ThreadedGrabRequest::begin(quint64 ticket) {
    // The destructor waits for the worker, so this object outlives the lambda; an answer posted
    // to it while it is destroyed is discarded with its other posted events.
    ThreadedGrabRequest* self = this;
    Worker* worker = worker_;
    QMetaObject::invokeMethod(worker_, [self, worker, ticket] {
        GrabResult result;
        guarded(lcCapture(), "The desktop grab failed", [&] { result = GrabResult::from_grab(worker->grab()); });
        if (result.reason.isEmpty() && !result.ok())
            result.reason = QStringLiteral("the desktop grab failed");
        QMetaObject::invokeMethod(
            self, [self, ticket, result] { self->deliver(ticket, result); }, Qt::QueuedConnection);
    });
}

// ---- portal ----

PortalGrabRequest::PortalGrabRequest(QObject* parent) : GrabRequest(parent) {}

PortalGrabRequest::~PortalGrabRequest() = default;

void PortalGrabRequest::begin(quint64 ticket) {
    // A cancelled request may still wait for the portal: that one is abandoned (its destructor
    // closes the portal's request) and a new one asks.
    if (portal_ && portal_->running()) {
        delete portal_;
        portal_ = nullptr;
    }
    if (!portal_) {
        portal_ = new PortalScreenshot(QDBusConnection::sessionBus(), this);
        connect(portal_, &PortalScreenshot::finished, this,
                [this](const DesktopGrab& grab) { deliver(portal_ticket_, GrabResult::from_grab(grab)); });
    }
    portal_ticket_ = ticket;
    portal_->start();
}

// ---- fallback ----

FallbackGrabRequest::FallbackGrabRequest(std::unique_ptr<GrabRequest> first, Factory make_fallback, QObject* parent)
    : GrabRequest(parent), make_fallback_(std::move(make_fallback)) {
    use(std::move(first));
}

FallbackGrabRequest::~FallbackGrabRequest() = default;

QString FallbackGrabRequest::name() const { return active_->name(); }

void FallbackGrabRequest::use(std::unique_ptr<GrabRequest> request) {
    active_ = std::move(request);
    connect(active_.get(), &GrabRequest::answered, this, &FallbackGrabRequest::on_answer);
}

void FallbackGrabRequest::begin(quint64 ticket) {
    active_->cancel();  // one this request stopped waiting for: its answer is dropped as stale
    outer_ticket_ = ticket;
    active_->start();
}

void FallbackGrabRequest::on_answer(const GrabResult& result) {
    if (result.status != GrabResult::Status::Failed || !make_fallback_) {
        deliver(outer_ticket_, result);
        return;
    }
    const QString failed = active_->name();
    const Factory make = std::move(make_fallback_);
    make_fallback_ = nullptr;
    // Deleted later: this runs inside the old request's signal.
    active_.release()->deleteLater();
    use(make());
    qCWarning(lcCapture).noquote() << QStringLiteral("%1 failed (%2): grabbing through %3 from now on")
                                          .arg(failed, result.reason, active_->name());
    active_->start();
}

}  // namespace folvane
