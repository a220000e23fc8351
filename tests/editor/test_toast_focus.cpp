// On a real X server with a window manager that activates new windows (openbox): a toast shows
// over the window in front without taking its focus.
#include "editor/notification.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

extern char** environ;

using namespace folvane;

namespace {
// True once a window manager has announced itself on the root window.
bool window_manager_running() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type;
        int format;
        unsigned long n, rest;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &rest,
                               &data) == Success) {
            found = n == 1;
            if (data)
                XFree(data);
        }
    }
    XCloseDisplay(d);
    return found;
}

// The window's _NET_WM_USER_TIME, or -1 when it has none.  Zero asks every EWMH window manager
// not to activate the window when it is mapped.
long user_time(WId window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return -1;
    long value = -1;
    Atom prop = XInternAtom(d, "_NET_WM_USER_TIME", True);
    if (prop != None) {
        Atom type;
        int format;
        unsigned long n, rest;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, Window(window), prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &rest, &data) ==
            Success) {
            if (n == 1 && data)
                value = long(*reinterpret_cast<unsigned long*>(data));
            if (data)
                XFree(data);
        }
    }
    XCloseDisplay(d);
    return value;
}
}  // namespace

class TestToastFocus : public QObject {
    Q_OBJECT

private slots:
    void focus_stays_in_front_data() {
        QTest::addColumn<bool>("is_toast");
        QTest::addColumn<bool>("editor_keeps_focus");
        // The ordinary window shows that the window manager does hand the focus to new windows,
        // so the toast row proves something.
        QTest::newRow("ordinary window takes it") << false << false;
        QTest::newRow("toast leaves it") << true << true;
    }
    void focus_stays_in_front() {
        QFETCH(bool, is_toast);
        QFETCH(bool, editor_keeps_focus);
        QWidget editor;
        auto* field = new QLineEdit(&editor);
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The window manager may still be settling in; ask until the editor is in front.
        for (int i = 0; i < 20 && !editor.isActiveWindow(); ++i) {
            editor.activateWindow();
            (void)QTest::qWaitForWindowActive(&editor, 500);
        }
        QVERIFY(editor.isActiveWindow());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        QPointer<QWidget> other;
        if (is_toast) {
            other = show_uploading();
        } else {
            other = new QWidget;
            other->resize(200, 100);
            other->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(other));
        QTest::qWait(500);  // the slide-in and any activation the window manager sends

        QCOMPARE(editor.isActiveWindow(), editor_keeps_focus);
        QCOMPARE(other->isActiveWindow(), !editor_keeps_focus);
        if (editor_keeps_focus) {
            // Not only this window manager: the toast tells any of them to leave the focus alone.
            QCOMPARE(user_time(other->winId()), 0L);
            QVERIFY(field->hasFocus());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
            QCOMPARE(field->text(), QStringLiteral("ok"));
        }
        delete other;
    }
};

// The window manager runs before the application connects to the X server, as on a desktop.
int main(int argc, char** argv) {
    pid_t wm = 0;
    char arg0[] = "openbox", arg1[] = "--sm-disable";
    char* wm_argv[] = {arg0, arg1, nullptr};
    if (posix_spawnp(&wm, "openbox", nullptr, nullptr, wm_argv, environ) != 0) {
        std::fprintf(stderr, "openbox is needed (scripts/packages/actions.txt)\n");
        return 2;
    }
    for (int i = 0; i < 200 && !window_manager_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    {
        QApplication app(argc, argv);
        TestToastFocus t;
        status = QTest::qExec(&t, argc, argv);
    }
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
    return status;
}
#include "test_toast_focus.moc"
