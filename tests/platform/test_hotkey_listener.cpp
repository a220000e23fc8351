// The X11 hotkey listener against a real X server (the test's Xvfb), with key presses from
// xdotool: the combinations fire on the listener's thread, also with NumLock or CapsLock on;
// other combinations do not; a second client cannot take the keys; stop ends cleanly and gives
// the keys back; a lost X server is reported, and the keys come back with the server.
#include "platform/hotkey_listener.h"

#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <thread>

using namespace folvane;

namespace {

// What the callbacks saw, in order, and on which thread.
struct Fired {
    QMutex mutex;
    QStringList actions;
    std::vector<std::thread::id> threads;

    void add(const QString& action) {
        QMutexLocker lock(&mutex);
        actions.append(action);
        threads.push_back(std::this_thread::get_id());
    }
    QStringList seen() {
        QMutexLocker lock(&mutex);
        return actions;
    }
};

std::vector<HotkeyBinding> bindings(Fired& fired) {
    return {{QStringLiteral("Ctrl+Alt+5"), [&fired] { fired.add(QStringLiteral("region")); }},
            {QStringLiteral("Ctrl+Alt+6"), [&fired] { fired.add(QStringLiteral("fullscreen")); }},
            {QStringLiteral("Ctrl+Alt+7"), [&fired] { fired.add(QStringLiteral("upload_region")); }}};
}

void xdotool(const QStringList& args) { QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), args), 0); }

// Presses one combination and waits until a callback has seen `expected` in total.
#define PRESS_AND_EXPECT(keys, fired, expected)                      \
    do {                                                             \
        xdotool({QStringLiteral("key"), QStringLiteral(keys)});      \
        QTRY_COMPARE_WITH_TIMEOUT((fired).seen(), (expected), 5000); \
    } while (0)

// An X server of the test's own, which the test may kill and start again on the same display.
class PrivateXServer {
public:
    ~PrivateXServer() { kill(); }

    // Starts Xvfb on `display` (":N"), or on a free display when empty.  The display, or "".
    QString start(const QString& display = {}) {
        // -noreset: without it the server resets when the readiness probe below disconnects,
        // and refuses clients meanwhile.
        QStringList args{QStringLiteral("-screen"),   QStringLiteral("0"),   QStringLiteral("640x480x24"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")};
        args.prepend(display.isEmpty() ? QStringLiteral("-displayfd") : display);
        if (display.isEmpty())
            args.insert(1, QStringLiteral("1"));
        xvfb_.setProgram(QStringLiteral("Xvfb"));
        xvfb_.setArguments(args);
        xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb_.start();
        if (!xvfb_.waitForStarted(10000))
            return {};
        if (display.isEmpty()) {
            if (!xvfb_.waitForReadyRead(20000))
                return {};
            display_ = QLatin1Char(':') + QString::fromLatin1(xvfb_.readAllStandardOutput().trimmed());
        }
        // Ready once a client gets through.
        for (int i = 0; i < 200; ++i) {
            if (QProcess::execute(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), display_}) == 0)
                return display_;
            QThread::msleep(50);
        }
        return {};
    }
    void kill() {
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            xvfb_.waitForFinished(10000);
        }
    }
    QString display() const { return display_; }

private:
    QProcess xvfb_;
    QString display_;
};

// A listener on another display than the test's own.
std::unique_ptr<GlobalHotkeyListener> listener_on(const QString& display, Fired& fired) {
    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.toLocal8Bit());
    std::unique_ptr<GlobalHotkeyListener> listener;
    try {
        listener = create_hotkey_listener(bindings(fired));
    } catch (const HotkeyError& e) {
        qWarning() << display << e.what();
    }
    qputenv("DISPLAY", saved);
    return listener;
}

bool press_on(const QString& display, const char* keys) {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// What the health handlers saw.
struct Health {
    QMutex mutex;
    QStringList lost;
    int restored = 0;

    HotkeyHealthHandlers handlers() {
        return {[this](const QString& what) {
                    QMutexLocker lock(&mutex);
                    lost.append(what);
                },
                [this] {
                    QMutexLocker lock(&mutex);
                    ++restored;
                }};
    }
    QStringList lost_seen() {
        QMutexLocker lock(&mutex);
        return lost;
    }
    int restored_seen() {
        QMutexLocker lock(&mutex);
        return restored;
    }
};

}  // namespace

class TestHotkeyListener : public QObject {
    Q_OBJECT
private slots:
    void combinations_fire_on_the_listeners_thread() {
        Fired fired;
        auto listener = create_hotkey_listener(bindings(fired));
        listener->start();
        PRESS_AND_EXPECT("ctrl+alt+5", fired, QStringList({"region"}));
        PRESS_AND_EXPECT("ctrl+alt+7", fired, QStringList({"region", "upload_region"}));
        PRESS_AND_EXPECT("ctrl+alt+6", fired, QStringList({"region", "upload_region", "fullscreen"}));
        PRESS_AND_EXPECT("ctrl+alt+5", fired, QStringList({"region", "upload_region", "fullscreen", "region"}));
        listener->stop();
        for (std::thread::id id : fired.threads) {
            QVERIFY(id != std::this_thread::get_id());
            QCOMPARE(id, fired.threads.front());
        }
    }

    void lock_keys_do_not_matter_data() {
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("NumLock") << QStringList{"Num_Lock"};
        QTest::newRow("CapsLock") << QStringList{"Caps_Lock"};
        QTest::newRow("both") << QStringList{"Num_Lock", "Caps_Lock"};
    }
    void lock_keys_do_not_matter() {
        QFETCH(QStringList, locks);
        Fired fired;
        auto listener = create_hotkey_listener(bindings(fired));
        listener->start();
        for (const QString& lock : locks)
            xdotool({QStringLiteral("key"), lock});
        PRESS_AND_EXPECT("ctrl+alt+6", fired, QStringList({"fullscreen"}));
        for (const QString& lock : locks)  // toggle back
            xdotool({QStringLiteral("key"), lock});
        PRESS_AND_EXPECT("ctrl+alt+5", fired, QStringList({"fullscreen", "region"}));
    }

    // Near misses, then one real combination: only that one arrives.
    void other_combinations_do_not_fire() {
        Fired fired;
        auto listener = create_hotkey_listener(bindings(fired));
        listener->start();
        for (const char* keys :
             {"5", "alt+5", "ctrl+5", "ctrl+alt+8", "ctrl+alt+shift+5", "super+alt+6", "ctrl+alt+KP_5"})
            xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
        PRESS_AND_EXPECT("ctrl+alt+7", fired, QStringList({"upload_region"}));
        QTest::qWait(200);
        QCOMPARE(fired.seen(), QStringList({"upload_region"}));
    }

    // Holding the combination down fires once; pressing it again fires again.
    void holding_the_keys_fires_once() {
        Fired fired;
        auto listener = create_hotkey_listener(bindings(fired));
        listener->start();
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+5")});
        for (int i = 0; i < 3; ++i)
            xdotool({QStringLiteral("keydown"), QStringLiteral("5")});  // what auto-repeat sends
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+5")});
        PRESS_AND_EXPECT("ctrl+alt+6", fired, QStringList({"region", "fullscreen"}));
    }

    void second_grabber_fails_and_the_first_keeps_working() {
        Fired first, second;
        auto listener = create_hotkey_listener(bindings(first));
        listener->start();
        try {
            auto other = create_hotkey_listener({{QStringLiteral("Ctrl+Alt+6"), [&second] { second.add("x"); }}});
            QFAIL("a key held by another client was grabbed again");
        } catch (const HotkeyError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Ctrl+Alt+6 is already taken by another program"));
        }
        PRESS_AND_EXPECT("ctrl+alt+6", first, QStringList({"fullscreen"}));
        QCOMPARE(second.seen(), QStringList());
    }

    // After stop no callback runs, and another client can take the keys.
    void stop_gives_the_keys_back() {
        Fired fired, later;
        auto listener = create_hotkey_listener(bindings(fired));
        listener->start();
        PRESS_AND_EXPECT("ctrl+alt+5", fired, QStringList({"region"}));
        listener->stop();
        listener->stop();  // a second stop is harmless
        auto next = create_hotkey_listener({{QStringLiteral("Ctrl+Alt+5"), [&later] { later.add("again"); }}});
        next->start();
        PRESS_AND_EXPECT("ctrl+alt+5", later, QStringList({"again"}));
        QCOMPARE(fired.seen(), QStringList({"region"}));
    }

    // Destroyed without stop (or without ever starting): the thread is stopped and joined.
    void destruction_stops_the_listener() {
        Fired fired;
        create_hotkey_listener(bindings(fired))->start();
        auto unstarted = create_hotkey_listener(bindings(fired));
        unstarted.reset();
        auto again = create_hotkey_listener(bindings(fired));  // the keys are free again
        QVERIFY(again);
    }

    // The X server goes away under a running listener: the loss is reported once (the listener
    // does not end silently, nor does Xlib end the process), and when a server is back on the
    // display, the keys are grabbed again and work.
    void lost_server_is_reported_and_the_keys_come_back() {
        PrivateXServer server;
        const QString display = server.start();
        QVERIFY(!display.isEmpty());
        Fired fired;
        Health health;
        auto listener = listener_on(display, fired);
        QVERIFY(listener);
        listener->set_health_handlers(health.handlers());
        listener->start();
        QVERIFY(press_on(display, "ctrl+alt+5"));
        QTRY_COMPARE_WITH_TIMEOUT(fired.seen(), QStringList({"region"}), 5000);

        server.kill();
        QTRY_COMPARE_WITH_TIMEOUT(health.lost_seen().size(), 1, 10000);
        QVERIFY2(health.lost_seen().first().contains(QStringLiteral("connection to the X display ") + display),
                 qPrintable(health.lost_seen().first()));
        QCOMPARE(health.restored_seen(), 0);

        QCOMPARE(server.start(display), display);
        QTRY_COMPARE_WITH_TIMEOUT(health.restored_seen(), 1, 30000);
        QVERIFY(press_on(display, "ctrl+alt+6"));
        QTRY_COMPARE_WITH_TIMEOUT(fired.seen(), QStringList({"region", "fullscreen"}), 5000);
        QCOMPARE(health.lost_seen().size(), 1);
        listener->stop();
    }

    // Stopped while it waits for the server to come back: stop() still ends it at once.
    void stop_while_waiting_for_the_server() {
        PrivateXServer server;
        const QString display = server.start();
        QVERIFY(!display.isEmpty());
        Fired fired;
        Health health;
        auto listener = listener_on(display, fired);
        QVERIFY(listener);
        listener->set_health_handlers(health.handlers());
        listener->start();
        server.kill();
        QTRY_COMPARE_WITH_TIMEOUT(health.lost_seen().size(), 1, 10000);
        listener->stop();
        QCOMPARE(health.restored_seen(), 0);
    }

    void creation_errors_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("no_display");
        QTest::addColumn<QString>("message");
        QTest::newRow("no display") << "Ctrl+Alt+5" << true << "no X11 display";
        QTest::newRow("no such key") << "Ctrl+Alt+" << false << "no key on this keyboard for Ctrl+Alt+";
        QTest::newRow("two keys") << "Ctrl+A, Ctrl+B" << false << "cannot read the key combination";
    }
    void creation_errors() {
        QFETCH(QString, keys);
        QFETCH(bool, no_display);
        QFETCH(QString, message);
        const QByteArray display = qgetenv("DISPLAY");
        if (no_display)
            qunsetenv("DISPLAY");
        QString error;
        try {
            create_hotkey_listener({{keys, [] {}}});
        } catch (const HotkeyError& e) {
            error = QString::fromUtf8(e.what());
        }
        qputenv("DISPLAY", display);
        QVERIFY2(error.startsWith(message), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestHotkeyListener)
#include "test_hotkey_listener.moc"
