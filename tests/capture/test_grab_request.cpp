// The desktop grab as a request: which backend each kind of session gets, how each way of driving
// a backend answers (at once, from a worker thread, through a fallback), cancellation, and the
// grabber's one-request-at-a-time rule.  No screen: backends here are scripted.
#include "capture/capture_backend_test.h"
#include "capture/capture_choice.h"
#include "capture/desktop_grabber.h"
#include "capture/grab_request.h"

#include <QGuiApplication>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace folvane;

namespace {

using Status = GrabResult::Status;

DesktopGrab picture(QRgb colour) {
    DesktopGrab grab;
    grab.image = QImage(4, 3, QImage::Format_RGB32);
    grab.image.fill(colour);
    grab.monitors = {{QStringLiteral("one"), grab.image.rect()}};
    return grab;
}

DesktopGrab failure(const QString& why, bool cancelled = false) {
    DesktopGrab grab;
    grab.error = why;
    grab.cancelled = cancelled;
    return grab;
}

// A blocking backend whose grab() waits until the test lets it go, then answers what the test
// set; it tells which thread it ran on and when it was destroyed.
struct Gate {
    QSemaphore entered;
    QSemaphore release;
    std::atomic<QThread*> thread{nullptr};
    std::atomic<QThread*> destroyed_on{nullptr};
    std::atomic<int> grabs{0};
    QVector<DesktopGrab> answers;  // one per grab, the last repeating
};

class GatedBackend final : public CaptureBackend {
public:
    explicit GatedBackend(Gate* gate) : gate_(gate) {}
    ~GatedBackend() override { gate_->destroyed_on = QThread::currentThread(); }
    QString name() const override { return QStringLiteral("gated"); }
    DesktopGrab grab() override {
        gate_->thread = QThread::currentThread();
        const int n = gate_->grabs++;
        gate_->entered.release();
        gate_->release.acquire();
        return gate_->answers[std::min<qsizetype>(n, gate_->answers.size() - 1)];
    }

private:
    Gate* gate_;
};

// A backend answering at once from a list, the last one repeating.
class ListBackend final : public CaptureBackend {
public:
    ListBackend(QString name, QVector<DesktopGrab> answers) : name_(std::move(name)), answers_(std::move(answers)) {}
    QString name() const override { return name_; }
    DesktopGrab grab() override { return answers_[std::min<qsizetype>(next_++, answers_.size() - 1)]; }

private:
    QString name_;
    QVector<DesktopGrab> answers_;
    qsizetype next_ = 0;
};

// Every answer a request gives, in order.
struct Answers {
    QVector<GrabResult> list;
    void watch(QObject* request) {
        if (auto* r = qobject_cast<GrabRequest*>(request))
            QObject::connect(r, &GrabRequest::answered, r, [this](const GrabResult& a) { list << a; });
        else if (auto* g = qobject_cast<DesktopGrabber*>(request))
            QObject::connect(g, &DesktopGrabber::answered, g, [this](const GrabResult& a) { list << a; });
    }
};

}  // namespace

class TestGrabRequest : public QObject {
    Q_OBJECT
private slots:
    // The backend each kind of session gets, and what takes over when it fails.
    void backend_choice_data() {
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("wlr");
        QTest::addColumn<bool>("kwin");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<bool>("warns");
        // X11: MIT-SHM, Qt's grab when it fails.
        QTest::newRow("X11") << QByteArray() << "xcb" << false << false << false << "x11shm"
                             << "qt" << false;
        // wlroots compositors: their own screencopy, no portal behind it.
        QTest::newRow("sway") << QByteArray() << "wayland" << true << true << false << "wlr"
                              << "" << false;
        // KWin: ScreenShot2, the portal once KWin refuses this program.
        QTest::newRow("KDE Plasma") << QByteArray() << "wayland" << true << false << true << "kwin"
                                    << "portal" << false;
        // A compositor offering both: screencopy needs no permission.
        QTest::newRow("both offered") << QByteArray() << "wayland" << true << true << true << "wlr"
                                      << "" << false;
        // GNOME offers neither.
        QTest::newRow("GNOME") << QByteArray() << "wayland" << true << false << false << "portal"
                               << "" << false;
        // Qt on XWayland in a Wayland session: an X grab would see only XWayland's windows.
        QTest::newRow("XWayland, wlroots") << QByteArray() << "xcb" << true << true << false << "wlr"
                                           << "" << false;
        QTest::newRow("XWayland, GNOME") << QByteArray() << "xcb" << true << false << false << "portal"
                                         << "" << false;
        QTest::newRow("macOS") << QByteArray() << "cocoa" << false << false << false << "qt"
                               << "" << false;
        QTest::newRow("offscreen") << QByteArray() << "offscreen" << false << false << false << "qt"
                                   << "" << false;
        // Forced: taken as asked, never a fallback, whatever the session offers.
        QTest::newRow("forced portal on sway") << QByteArray("portal") << "wayland" << true << true << false << "portal"
                                               << "" << false;
        QTest::newRow("forced wlr") << QByteArray("wlr") << "wayland" << true << false << false << "wlr"
                                    << "" << false;
        QTest::newRow("forced kwin") << QByteArray("kwin") << "wayland" << true << false << true << "kwin"
                                     << "" << false;
        QTest::newRow("forced x11shm") << QByteArray("x11shm") << "xcb" << false << false << false << "x11shm"
                                       << "" << false;
        QTest::newRow("forced test") << QByteArray("test") << "wayland" << true << true << true << "test"
                                     << "" << false;
        // An unknown name is ignored, with a warning, and the session's choice stands.
        QTest::newRow("unknown on X11") << QByteArray("vnc") << "xcb" << false << false << false << "x11shm"
                                        << "qt" << true;
        QTest::newRow("unknown on sway") << QByteArray("grim") << "wayland" << true << true << false << "wlr"
                                         << "" << true;
    }
    void backend_choice() {
        QFETCH(QByteArray, forced);
        QFETCH(QString, platform);
        QFETCH(bool, wayland);
        QFETCH(bool, wlr);
        QFETCH(bool, kwin);
        QFETCH(QString, backend);
        QFETCH(QString, fallback);
        QFETCH(bool, warns);
        const CaptureChoice choice = choose_capture_backend({forced, platform, wayland, wlr, kwin});
        QCOMPARE(choice.backend, backend);
        QCOMPARE(choice.fallback, fallback);
        QCOMPARE(!choice.warning.isEmpty(), warns);
        if (warns)
            QVERIFY2(choice.warning.contains(QString::fromLatin1(forced)), qPrintable(choice.warning));
    }

    // Fast backends answer inside start(), once, with the backend's own outcome.
    void immediate_answers_inside_start_data() {
        QTest::addColumn<DesktopGrab>("grab");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("picture") << picture(0xff102030) << int(Status::Finished) << QString();
        QTest::newRow("failure") << failure("no X server") << int(Status::Failed) << "no X server";
        QTest::newRow("cancelled by the user") << failure("cancelled", true) << int(Status::Cancelled) << "cancelled";
    }
    void immediate_answers_inside_start() {
        QFETCH(DesktopGrab, grab);
        QFETCH(int, status);
        QFETCH(QString, reason);
        ImmediateGrabRequest request(std::make_unique<ListBackend>("list", QVector<DesktopGrab>{grab}));
        Answers answers;
        answers.watch(&request);
        QVERIFY(request.start());
        QCOMPARE(answers.list.size(), 1);
        QVERIFY(!request.running());
        QCOMPARE(int(answers.list[0].status), status);
        QCOMPARE(answers.list[0].reason, reason);
        QCOMPARE(answers.list[0].grab.image, grab.image);
        QCoreApplication::processEvents();
        QCOMPARE(answers.list.size(), 1);
    }

    // A blocking backend grabs on a thread of its own, always the same one, while the requesting
    // thread stays free; a second start meanwhile is refused; the backend is destroyed there too.
    void threaded_grabs_off_the_calling_thread() {
        Gate gate;
        gate.answers = {picture(0xff0000ff), failure("compositor gone")};
        QThread* worker = nullptr;
        {
            ThreadedGrabRequest request(QStringLiteral("gated"),
                                        [&gate] { return std::make_unique<GatedBackend>(&gate); });
            QCOMPARE(request.name(), QStringLiteral("gated"));
            Answers answers;
            answers.watch(&request);
            for (int round = 0; round < 2; ++round) {
                QVERIFY(request.start());
                QVERIFY(gate.entered.tryAcquire(1, 10000));
                QVERIFY(request.running());
                QVERIFY(!request.start());  // one at a time
                QVERIFY(gate.thread != QThread::currentThread());
                if (round == 0)
                    worker = gate.thread;
                QCOMPARE(gate.thread.load(), worker);
                // The answer comes through this thread's event loop, not before.
                QCoreApplication::processEvents();
                QCOMPARE(answers.list.size(), round);
                gate.release.release();
                QTRY_COMPARE(answers.list.size(), round + 1);
                QVERIFY(!request.running());
            }
            QCOMPARE(answers.list[0].status, Status::Finished);
            QCOMPARE(answers.list[0].grab.image.pixel(0, 0), 0xff0000ffu);
            QCOMPARE(answers.list[1].status, Status::Failed);
            QCOMPARE(answers.list[1].reason, QStringLiteral("compositor gone"));
        }
        QCOMPARE(gate.destroyed_on.load(), worker);
    }

    // Cancel answers at once; the cancelled grab's late picture is dropped and the next request
    // gets its own.
    void cancel_answers_at_once_and_drops_the_late_result() {
        Gate gate;
        gate.answers = {picture(0xffff0000), picture(0xff00ff00)};
        ThreadedGrabRequest request(QStringLiteral("gated"), [&gate] { return std::make_unique<GatedBackend>(&gate); });
        Answers answers;
        answers.watch(&request);
        QVERIFY(request.start());
        QVERIFY(gate.entered.tryAcquire(1, 10000));
        request.cancel();
        QCOMPARE(answers.list.size(), 1);
        QCOMPARE(answers.list[0].status, Status::Cancelled);
        QVERIFY(!request.running());
        QVERIFY(request.start());  // queued behind the cancelled grab on the worker
        gate.release.release(2);
        QTRY_COMPARE(answers.list.size(), 2);
        QCOMPARE(answers.list[1].status, Status::Finished);
        QCOMPARE(answers.list[1].grab.image.pixel(0, 0), 0xff00ff00u);
        QTest::qWait(50);
        QCOMPARE(answers.list.size(), 2);
        request.cancel();  // nothing runs: no answer
        QCOMPARE(answers.list.size(), 2);
    }

    // A refusing first backend hands over to the fallback for good, within the same request; a
    // cancellation is no failure and keeps the first.
    void fallback_takes_over_on_failure_only_data() {
        QTest::addColumn<QVector<DesktopGrab>>("first");
        QTest::addColumn<QStringList>("names");  // the request's name after each of two grabs
        QTest::addColumn<QVector<int>>("statuses");
        QTest::newRow("refused") << QVector<DesktopGrab>{failure("not authorized")} << QStringList{"second", "second"}
                                 << QVector<int>{int(Status::Finished), int(Status::Finished)};
        QTest::newRow("works") << QVector<DesktopGrab>{picture(0xff010203)} << QStringList{"first", "first"}
                               << QVector<int>{int(Status::Finished), int(Status::Finished)};
        QTest::newRow("cancelled, then refused")
            << QVector<DesktopGrab>{failure("cancelled", true), failure("not authorized")}
            << QStringList{"first", "second"} << QVector<int>{int(Status::Cancelled), int(Status::Finished)};
    }
    void fallback_takes_over_on_failure_only() {
        QFETCH(QVector<DesktopGrab>, first);
        QFETCH(QStringList, names);
        QFETCH(QVector<int>, statuses);
        int seconds_made = 0;
        FallbackGrabRequest request(
            std::make_unique<ImmediateGrabRequest>(std::make_unique<ListBackend>("first", first)), [&seconds_made] {
                ++seconds_made;
                return std::make_unique<ImmediateGrabRequest>(
                    std::make_unique<ListBackend>("second", QVector<DesktopGrab>{picture(0xff445566)}));
            });
        Answers answers;
        answers.watch(&request);
        // The hand-over names the backend taking over.
        if (names.last() == "second")
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^first failed \\(.*\\): grabbing through second from now on$"));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(request.start());
            QCOMPARE(answers.list.size(), i + 1);
            QCOMPARE(int(answers.list[i].status), statuses[i]);
            QCOMPARE(request.name(), names[i]);
            QVERIFY(!request.running());
        }
        QCOMPARE(seconds_made, names.last() == "second" ? 1 : 0);
    }

    // The grabber takes one request at a time and says why it refuses another; after an idle
    // release its next request makes a new backend.
    void grabber_takes_one_request_at_a_time() {
        Gate gate;
        gate.answers = {picture(0xff123456)};
        int made = 0;
        DesktopGrabber grabber([&] {
            ++made;
            return std::make_unique<ThreadedGrabRequest>(QStringLiteral("gated"),
                                                         [&gate] { return std::make_unique<GatedBackend>(&gate); });
        });
        Answers answers;
        answers.watch(&grabber);
        QCOMPARE(grabber.busy_reason(), QString());
        QVERIFY(grabber.request());
        QVERIFY(gate.entered.tryAcquire(1, 10000));
        QVERIFY(grabber.pending());
        QVERIFY(!grabber.request());
        QCOMPARE(grabber.busy_reason(), QStringLiteral("another capture is waiting for the desktop's gated capture"));
        gate.release.release();
        QTRY_COMPARE(answers.list.size(), 1);
        QCOMPARE(answers.list[0].status, Status::Finished);
        QCOMPARE(grabber.busy_reason(), QString());
        QCOMPARE(made, 1);

        grabber.warm().release();
        QVERIFY(grabber.request());
        QVERIFY(gate.entered.tryAcquire(1, 10000));
        QCOMPARE(made, 2);
        grabber.cancel();
        QCOMPARE(answers.list.size(), 2);
        QCOMPARE(answers.list[1].status, Status::Cancelled);
        QVERIFY(!grabber.pending());
        gate.release.release();
    }

    // The grabber on the test backend: the picture, answered inside request().
    void grabber_with_the_test_backend() {
        qputenv(kCaptureBackendEnv, "test");
        DesktopGrabber grabber;
        Answers answers;
        answers.watch(&grabber);
        QVERIFY(grabber.request());
        qunsetenv(kCaptureBackendEnv);
        QCOMPARE(answers.list.size(), 1);
        QCOMPARE(grabber.backend_name(), QStringLiteral("test"));
        const GrabResult& r = answers.list[0];
        QVERIFY2(r.ok(), qPrintable(r.reason));
        QCOMPARE(r.grab.image.pixel(5, 7), test_pattern_pixel(5, 7));
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestGrabRequest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_grab_request.moc"
