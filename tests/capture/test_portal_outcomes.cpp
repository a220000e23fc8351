// The portal clients against a scripted portal (fake_portal.py) on a bus of the test's own: every
// way a Screenshot request can end, the asynchronous request's guarantees, and the
// GlobalShortcuts session from creation to activation and close.
#include "capture/capture_backend_portal.h"
#include "capture/fake_bus_service.h"
#include "platform/global_shortcuts_portal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace folvane;
using namespace std::chrono_literals;

namespace {

constexpr char kBusName[] = "folvane-fake-portal";

// The connection to the test's own bus.
QDBusConnection fake_bus() { return QDBusConnection(QLatin1String(kBusName)); }

// A picture in which every pixel differs from its neighbours.
QImage pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x >> 8) * 16 + (y >> 8)));
    return image;
}

}  // namespace

class TestPortalOutcomes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void screenshot_outcome_data();
    void screenshot_outcome();
    void start_returns_before_the_answer();
    void late_answer_is_ignored();
    void blocking_grab_serves_timers();

    void shortcut_session_data();
    void shortcut_session();
    void activations_reach_the_callback();
    void no_global_shortcuts();
    void wayland_hotkeys_go_through_the_portal();

private:
    QDBusMessage control(const QString& method, const QVariantList& arguments = {});
    void set_script(const QString& screenshot, const QString& shortcuts);
    QJsonArray calls();
    // Waits (bounded) until the fake has recorded a call of `method`.
    bool wait_for_call(const QString& method);
    QString write_fixture(const QString& where);

    QTemporaryDir scratch_;
    testing::FakeBusService fake_;
    QImage fixture_;
};

void TestPortalOutcomes::initTestCase() {
    QVERIFY(scratch_.isValid());
    QVERIFY(QDir().mkpath(scratch_.filePath(QStringLiteral("tmp"))));
    QVERIFY(QDir().mkpath(scratch_.filePath(QStringLiteral("home/Pictures"))));
    qputenv("TMPDIR", QFile::encodeName(scratch_.filePath(QStringLiteral("tmp"))));

    const QString problem =
        fake_.start(QLatin1String(kBusName), QStringLiteral("fake_portal.py"), QLatin1String(kPortalService));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    fixture_ = pattern(screen->geometry().size() * screen->devicePixelRatio());
}

void TestPortalOutcomes::cleanupTestCase() { fake_.stop(); }

void TestPortalOutcomes::init() { control(QStringLiteral("Reset")); }

QDBusMessage TestPortalOutcomes::control(const QString& method, const QVariantList& arguments) {
    // Addressed to the fake's unique name: after "gone" it no longer owns the portal's name.
    const QDBusMessage reply = fake_.control(QStringLiteral("org.folvane.test.FakePortal"), method, arguments);
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning().noquote() << "fake portal:" << method << reply.errorMessage();
    return reply;
}

void TestPortalOutcomes::set_script(const QString& screenshot, const QString& shortcuts) {
    control(QStringLiteral("SetScript"), {screenshot, shortcuts});
}

QJsonArray TestPortalOutcomes::calls() {
    const QDBusMessage reply = control(QStringLiteral("Calls"));
    const QString json = reply.arguments().value(0).toString();
    return QJsonDocument::fromJson(json.toUtf8()).array();
}

bool TestPortalOutcomes::wait_for_call(const QString& method) {
    const QDeadlineTimer deadline(10s);
    while (!deadline.hasExpired()) {
        for (const QJsonValue& call : calls())
            if (call[QStringLiteral("method")].toString() == method)
                return true;
        QTest::qWait(20);
    }
    return false;
}

QString TestPortalOutcomes::write_fixture(const QString& where) {
    const QString path = scratch_.filePath(where);
    QFile::remove(path);
    fixture_.save(path, "PNG");
    return path;
}

void TestPortalOutcomes::screenshot_outcome_data() {
    QTest::addColumn<QString>("script");   // %1: the picture's path
    QTest::addColumn<QString>("picture");  // where the picture lies, under the scratch folder; "" for none
    QTest::addColumn<int>("timeout_ms");
    QTest::addColumn<QString>("error");      // "" for success
    QTest::addColumn<bool>("file_remains");  // after the grab
    QTest::addColumn<QString>("also_called");

    QTest::newRow("success, throwaway file") << "success:%1"
                                             << "tmp/out.png" << 5000 << "" << false << "";
    QTest::newRow("success, the user's file") << "success:%1"
                                              << "home/Pictures/Screenshot.png" << 5000 << "" << true << "";
    QTest::newRow("answer before the method reply") << "early:%1"
                                                    << "tmp/out.png" << 5000 << "" << false << "";
    QTest::newRow("request path of the portal's own") << "other-path:%1"
                                                      << "tmp/out.png" << 5000 << "" << false << "";
    QTest::newRow("cancelled") << "cancelled"
                               << "" << 5000 << "Screenshot portal: cancelled" << false << "";
    QTest::newRow("denied") << "denied"
                            << "" << 5000 << "Screenshot portal: denied or failed" << false << "";
    QTest::newRow("no answer") << "silent"
                               << "" << 500 << "Screenshot portal: no answer" << false << "Request.Close";
    QTest::newRow("answer without uri") << "no-uri"
                                        << "" << 5000 << "Screenshot portal: the answer names no file (uri \"\")"
                                        << false << "";
    QTest::newRow("error instead of a reply")
        << "error"
        << "" << 5000 << "Screenshot portal: org.freedesktop.portal.Error.Failed: scripted failure" << false << "";
    QTest::newRow("no Screenshot interface")
        << "absent"
        << "" << 5000
        << "Screenshot portal: org.freedesktop.DBus.Error.UnknownMethod: No such interface "
           "\u201corg.freedesktop.portal.Screenshot\u201d"
        << false << "";
    QTest::newRow("no portal") << "gone"
                               << "" << 5000
                               << "Screenshot portal: org.freedesktop.DBus.Error.ServiceUnknown: The name "
                                  "org.freedesktop.portal.Desktop was not provided by any .service files"
                               << false << "";
}

void TestPortalOutcomes::screenshot_outcome() {
    QFETCH(QString, script);
    QFETCH(QString, picture);
    QFETCH(int, timeout_ms);
    QFETCH(QString, error);
    QFETCH(bool, file_remains);
    QFETCH(QString, also_called);

    const QString path = picture.isEmpty() ? QString() : write_fixture(picture);
    set_script(script.contains(QLatin1String("%1")) ? script.arg(path) : script, QStringLiteral("absent"));
    PortalCaptureBackend backend(fake_bus(), std::chrono::milliseconds(timeout_ms));
    const DesktopGrab grab = backend.grab();
    if (script == QLatin1String("gone"))
        set_script(QStringLiteral("cancelled"), QStringLiteral("absent"));  // the name back for the next rows

    QCOMPARE(grab.error, error);
    if (error.isEmpty()) {
        QVERIFY(grab.image == fixture_);
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(grab.monitors, (QVector<MonitorRect>{{screen->name(), fixture_.rect()}}));
    } else {
        QVERIFY(grab.image.isNull());
    }
    if (!path.isEmpty())
        QCOMPARE(QFile::exists(path), file_remains);
    if (script != QLatin1String("gone")) {
        // The call carried the options a non-interactive grab needs.
        const QJsonObject first = calls().first().toObject();
        QCOMPARE(first[QStringLiteral("method")].toString(), QStringLiteral("Screenshot"));
        const QJsonObject options = first[QStringLiteral("args")].toArray()[1].toObject();
        QCOMPARE(options[QStringLiteral("interactive")], QJsonValue(false));
        QVERIFY(!options[QStringLiteral("handle_token")].toString().isEmpty());
    }
    if (!also_called.isEmpty())
        QVERIFY2(wait_for_call(also_called), qPrintable(also_called + " was not called"));
}

void TestPortalOutcomes::start_returns_before_the_answer() {
    set_script(QStringLiteral("success:") + write_fixture(QStringLiteral("tmp/out.png")), QStringLiteral("absent"));
    PortalScreenshot screenshot(fake_bus());
    QSignalSpy finished(&screenshot, &PortalScreenshot::finished);
    QVERIFY(screenshot.start(5s));
    QVERIFY(finished.isEmpty());
    QVERIFY(screenshot.running());
    QVERIFY2(!screenshot.start(5s), "a second request started while the first runs");
    QVERIFY(finished.wait(10000));
    QVERIFY(!screenshot.running());
    const DesktopGrab grab = finished.first().first().value<DesktopGrab>();
    QVERIFY2(grab.ok(), qPrintable(grab.error));
}

void TestPortalOutcomes::late_answer_is_ignored() {
    const QString path = write_fixture(QStringLiteral("tmp/out.png"));
    set_script(QStringLiteral("late:1500:") + path, QStringLiteral("absent"));
    PortalScreenshot screenshot(fake_bus());
    QSignalSpy finished(&screenshot, &PortalScreenshot::finished);
    QVERIFY(screenshot.start(300ms));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().value<DesktopGrab>().error, QStringLiteral("Screenshot portal: no answer"));
    QVERIFY(wait_for_call(QStringLiteral("Response")));
    QTest::qWait(200);  // the late Response reaches this connection after the fake sent it
    QCOMPARE(finished.size(), 1);
    QVERIFY2(QFile::exists(path), "the file of an ignored answer was touched");
}

void TestPortalOutcomes::blocking_grab_serves_timers() {
    set_script(QStringLiteral("silent"), QStringLiteral("absent"));
    bool fired = false;
    QTimer::singleShot(50, [&fired] { fired = true; });
    PortalCaptureBackend backend(fake_bus(), 500ms);
    const DesktopGrab grab = backend.grab();
    QCOMPARE(grab.error, QStringLiteral("Screenshot portal: no answer"));
    QVERIFY2(fired, "the event loop stood still during the wait");
}

void TestPortalOutcomes::shortcut_session_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("failure");  // "" when the session becomes ready
    QTest::addColumn<bool>("bind_called");

    QTest::newRow("registered by CreateSession") << "registers"
                                                 << "" << false;
    QTest::newRow("bound by BindShortcuts") << "needs-bind"
                                            << "" << true;
    QTest::newRow("binding cancelled") << "bind-cancelled"
                                       << "the desktop did not bind the shortcuts: cancelled" << true;
    QTest::newRow("session refused") << "session-denied"
                                     << "the desktop refused the shortcut session: denied or failed" << false;
}

void TestPortalOutcomes::shortcut_session() {
    QFETCH(QString, script);
    QFETCH(QString, failure);
    QFETCH(bool, bind_called);
    set_script(QStringLiteral("cancelled"), script);

    const std::vector<PortalShortcut> shortcuts{
        {QStringLiteral("region"), QStringLiteral("Capture a region"), QStringLiteral("Ctrl+Alt+5")},
        {QStringLiteral("fullscreen"), QStringLiteral("Capture the screen"), QStringLiteral("Ctrl+Alt+6")}};
    GlobalShortcutsPortalListener listener(shortcuts, nullptr, fake_bus(), 5s);
    QSignalSpy ready(&listener, &GlobalShortcutsPortalListener::ready);
    QSignalSpy failed(&listener, &GlobalShortcutsPortalListener::failed);
    listener.start();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty() || !failed.isEmpty(), 10000);

    if (failure.isEmpty()) {
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QStringList ids;
        for (const PortalShortcutEntry& entry : ready.first().first().value<PortalShortcutList>())
            ids << entry.id;
        QCOMPARE(ids, (QStringList{QStringLiteral("region"), QStringLiteral("fullscreen")}));
    } else {
        QVERIFY(ready.isEmpty());
        QCOMPARE(failed.first().first().toString(), failure);
        QVERIFY(!listener.unavailable());
    }

    // What the portal was sent: the shortcuts with their descriptions and triggers, as a(sa{sv}).
    const QJsonArray expected_shortcuts{
        QJsonArray{"region", QJsonObject{{"description", "Capture a region"}, {"preferred_trigger", "CTRL+ALT+5"}}},
        QJsonArray{"fullscreen",
                   QJsonObject{{"description", "Capture the screen"}, {"preferred_trigger", "CTRL+ALT+6"}}}};
    bool bound = false;
    for (const QJsonValue& value : calls()) {
        const QJsonObject call = value.toObject();
        const QJsonArray args = call[QStringLiteral("args")].toArray();
        if (call[QStringLiteral("method")] == QLatin1String("CreateSession"))
            QCOMPARE(args[0][QStringLiteral("shortcuts")].toArray(), expected_shortcuts);
        if (call[QStringLiteral("method")] == QLatin1String("BindShortcuts")) {
            bound = true;
            QCOMPARE(call[QStringLiteral("path")].toString(), listener.session_handle());
            QCOMPARE(args[0].toArray(), expected_shortcuts);
        }
    }
    QCOMPARE(bound, bind_called);
}

void TestPortalOutcomes::activations_reach_the_callback() {
    set_script(QStringLiteral("cancelled"), QStringLiteral("registers"));
    QStringList received;
    GlobalShortcutsPortalListener listener(
        {{QStringLiteral("region"), QStringLiteral("Capture a region"), QStringLiteral("Ctrl+Alt+5")},
         {QStringLiteral("fullscreen"), QStringLiteral("Capture the screen"), QStringLiteral("Ctrl+Alt+6")}},
        [&received](const QString& id) { received << id; }, fake_bus(), 5s);
    QSignalSpy ready(&listener, &GlobalShortcutsPortalListener::ready);
    listener.start();
    QVERIFY(ready.wait(10000));
    const QString session = listener.session_handle();
    QVERIFY(!session.isEmpty());

    const auto activate = [this](const QString& session_path, const QString& id) {
        control(QStringLiteral("Activate"), {QVariant::fromValue(QDBusObjectPath(session_path)), id});
    };
    activate(session, QStringLiteral("fullscreen"));
    activate(QStringLiteral("/org/freedesktop/portal/desktop/session/someone/else"), QStringLiteral("region"));
    activate(session, QStringLiteral("region"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 10000);
    QCOMPARE(received, (QStringList{QStringLiteral("fullscreen"), QStringLiteral("region")}));

    listener.stop();
    QVERIFY(wait_for_call(QStringLiteral("Session.Close")));
    for (const QJsonValue& call : calls())
        if (call[QStringLiteral("method")] == QLatin1String("Session.Close"))
            QCOMPARE(call[QStringLiteral("path")].toString(), session);
    activate(session, QStringLiteral("fullscreen"));
    QTest::qWait(200);
    QCOMPARE(received.size(), 2);
}

void TestPortalOutcomes::no_global_shortcuts() {
    set_script(QStringLiteral("cancelled"), QStringLiteral("absent"));
    const GlobalShortcutsSupport support = global_shortcuts_support(fake_bus(), 5s);
    QVERIFY(!support.available());
    QVERIFY2(support.why.contains(QLatin1String("org.freedesktop.portal.GlobalShortcuts")), qPrintable(support.why));

    GlobalShortcutsPortalListener listener(
        {{QStringLiteral("region"), QStringLiteral("Capture a region"), QStringLiteral("Ctrl+Alt+5")}}, nullptr,
        fake_bus(), 5s);
    QSignalSpy failed(&listener, &GlobalShortcutsPortalListener::failed);
    listener.start();
    QVERIFY(failed.wait(10000));
    QVERIFY(listener.unavailable());
    QVERIFY2(failed.first().first().toString().startsWith(global_shortcuts_unavailable_text()),
             qPrintable(failed.first().first().toString()));
    for (const QJsonValue& call : calls())
        QVERIFY2(call[QStringLiteral("method")] != QLatin1String("CreateSession"), "a session was asked for anyway");
}

// In a Wayland session the listener factory gives the portal's listener by itself, with the
// bindings' ids and descriptions as the portal's shortcuts.  (Not started here: the test's own
// session bus would start the real portal, whose processes outlive the test.)
void TestPortalOutcomes::wayland_hotkeys_go_through_the_portal() {
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    std::unique_ptr<GlobalHotkeyListener> listener = create_hotkey_listener(
        {{QStringLiteral("Ctrl+Alt+5"), [] {}, QStringLiteral("region"), QStringLiteral("Capture a region")}});
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY(dynamic_cast<GlobalShortcutsPortalListener*>(listener.get()));
}

QTEST_MAIN(TestPortalOutcomes)
#include "test_portal_outcomes.moc"
