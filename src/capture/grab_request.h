#pragma once
// A desktop grab as a request: start() returns at once and one answer follows through the
// answered() signal, exactly once per start() that was taken.  Three ways to drive a backend:
//
//   ImmediateGrabRequest  backends that answer in a few milliseconds (X11 MIT-SHM, Qt's grab, the
//                         test picture): the grab runs inside start(), on the calling thread, and
//                         answered() is emitted before start() returns.  Callers must be ready for
//                         that (connect first, keep no state that start() invalidates).
//   ThreadedGrabRequest   backends whose grab() blocks for tens of milliseconds or more (wlroots
//                         screencopy, KWin ScreenShot2): grab() runs on a thread of the request's
//                         own, always the same one, and answered() comes through the event loop
//                         of the thread that made the request.  The backend is made, used and
//                         destroyed on that worker thread.
//   PortalGrabRequest     the Screenshot portal, asynchronous by nature (PortalScreenshot).
//
// Cancellation: cancel() answers a running request with Cancelled at once; whatever the backend
// still delivers for it is dropped.  A backend that is cancelled by its user (a portal dialog)
// answers Cancelled too.  Neither is an error to tell anyone about.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "capture/capture_backend.h"

class QThread;

namespace folvane {

class PortalScreenshot;

// One answer to a grab request.
struct GrabResult {
    enum class Status { Finished, Failed, Cancelled };

    Status status = Status::Failed;
    // The desktop; ok() exactly when status is Finished.  May wrap the backend's kept memory
    // (DesktopGrab::kept_memory) with the lifetime CaptureBackend::grab() states.
    DesktopGrab grab;
    // Why there is no picture, in words for a log or a message; empty when Finished.
    QString reason;

    bool ok() const { return status == Status::Finished; }

    // The result a backend's grab() stands for: Finished when it holds a picture, Cancelled when
    // the backend says the user cancelled it, Failed with its error otherwise.
    static GrabResult from_grab(DesktopGrab grab);
    static GrabResult cancelled(const QString& reason);
};

class GrabRequest : public QObject {
    Q_OBJECT
public:
    ~GrabRequest() override;

    // The backend's name ("x11shm", "wlr", "portal", ...) for logs and tests.
    virtual QString name() const = 0;
    // Starts a grab.  False (and no answer) while one is running.
    bool start();
    // Answers the running grab with Cancelled; nothing when none runs.
    void cancel();
    // From start() until its answer.
    bool running() const { return running_; }

signals:
    void answered(const folvane::GrabResult& result);

protected:
    explicit GrabRequest(QObject* parent) : QObject(parent) {}
    // Begins the work of one grab; `ticket` goes back with its answer to deliver().
    virtual void begin(quint64 ticket) = 0;
    // The answer of the grab `ticket`; dropped when that grab was cancelled or superseded.
    void deliver(quint64 ticket, const GrabResult& result);

private:
    bool running_ = false;
    quint64 ticket_ = 0;
};

class ImmediateGrabRequest final : public GrabRequest {
    Q_OBJECT
public:
    explicit ImmediateGrabRequest(std::unique_ptr<CaptureBackend> backend, QObject* parent = nullptr);
    ~ImmediateGrabRequest() override;

    QString name() const override;

protected:
    void begin(quint64 ticket) override;

private:
    std::unique_ptr<CaptureBackend> backend_;
};

class ThreadedGrabRequest final : public GrabRequest {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<CaptureBackend>()>;

    // `make` runs on the worker thread, once, before the first grab; `name` is the backend's.
    ThreadedGrabRequest(QString name, Factory make, QObject* parent = nullptr);
    // Waits for a grab still running on the worker (the backends bound their own waits), then
    // destroys the backend there.
    ~ThreadedGrabRequest() override;

    QString name() const override { return name_; }

protected:
    void begin(quint64 ticket) override;

private:
    class Worker;

    QString name_;
    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;  // lives on thread_
};

class PortalGrabRequest final : public GrabRequest {
    Q_OBJECT
public:
    explicit PortalGrabRequest(QObject* parent = nullptr);
    ~PortalGrabRequest() override;

    QString name() const override { return QStringLiteral("portal"); }

protected:
    void begin(quint64 ticket) override;

private:
    PortalScreenshot* portal_ = nullptr;  // child
    quint64 portal_ticket_ = 0;           // the grab the portal works on
};

// A request that hands over to a second one for good the first time the first fails (not when it
// is cancelled), and asks the second at once for the same grab: one answer all the same.  For a
// compositor that refuses this program (KWin without the desktop entry's permission).
class FallbackGrabRequest final : public GrabRequest {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<GrabRequest>()>;

    FallbackGrabRequest(std::unique_ptr<GrabRequest> first, Factory make_fallback, QObject* parent = nullptr);
    ~FallbackGrabRequest() override;

    // The name of the request that grabs now.
    QString name() const override;

protected:
    void begin(quint64 ticket) override;

private:
    void use(std::unique_ptr<GrabRequest> request);
    void on_answer(const GrabResult& result);

    std::unique_ptr<GrabRequest> active_;
    Factory make_fallback_;     // empty once used
    quint64 outer_ticket_ = 0;  // the grab active_ works on
};

}  // namespace folvane
