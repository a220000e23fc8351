// The active window as the window capture asks for it, on a real X server without a window
// manager: the test makes the windows itself and names one in _NET_ACTIVE_WINDOW on the root, as
// a window manager would.  Only a viewable client window that meets the desktop counts, and
// never one of this program's own.

#include "platform/active_window.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

using namespace folvane;

namespace {

class X11 {
public:
    X11() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const char name[] = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
        active_ = atom->atom;
        std::free(atom);
    }
    ~X11() {
        for (xcb_window_t w : made_)
            xcb_destroy_window(c_, w);
        xcb_delete_property(c_, root_, active_);
        xcb_disconnect(c_);
    }

    xcb_window_t root() const { return root_; }

    // A window at `rect` in its parent (the root when none), mapped or not.
    xcb_window_t window(QRect rect, bool mapped, bool override_redirect = false,
                        xcb_window_t parent = XCB_WINDOW_NONE) {
        const xcb_window_t w = xcb_generate_id(c_);
        const uint32_t values[] = {override_redirect ? 1u : 0u};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent ? parent : root_, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        if (mapped)
            xcb_map_window(c_, w);
        made_.append(w);
        return w;
    }

    void set_active(xcb_window_t w) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, active_, XCB_ATOM_WINDOW, 32, 1, &w);
        sync();
    }

    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t active_ = 0;
    QList<xcb_window_t> made_;
};

}  // namespace

class TestActiveWindow : public QObject {
    Q_OBJECT
private slots:
    void only_a_client_window_on_the_desktop_counts_data() {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QRect>("frame");  // null: "No window has the focus"
        QTest::newRow("a mapped window") << "mapped" << QRect(100, 120, 300, 200);
        QTest::newRow("partly past the right edge") << "partly off" << QRect(1200, 100, 300, 200);
        QTest::newRow("a child of a mapped window: its top level") << "child" << QRect(100, 120, 300, 200);
        QTest::newRow("an unmapped window") << "unmapped" << QRect();
        QTest::newRow("a mapped child of an unmapped window") << "child of unmapped" << QRect();
        QTest::newRow("wholly off the screen") << "off screen" << QRect();
        QTest::newRow("override-redirect") << "override" << QRect();
        QTest::newRow("this program's hidden window") << "own hidden" << QRect();
        QTest::newRow("this program's shown window") << "own shown" << QRect();
        QTest::newRow("a window that is gone") << "gone" << QRect();
        QTest::newRow("none") << "none" << QRect();
    }
    void only_a_client_window_on_the_desktop_counts() {
        QFETCH(QString, active);
        QFETCH(QRect, frame);
        X11 x;
        QRasterWindow own;
        own.setGeometry(50, 60, 200, 150);
        xcb_window_t named = XCB_WINDOW_NONE;
        if (active == "mapped") {
            named = x.window(QRect(100, 120, 300, 200), true);
        } else if (active == "partly off") {
            named = x.window(QRect(1200, 100, 300, 200), true);
        } else if (active == "child") {
            named = x.window(QRect(10, 10, 50, 50), true, false, x.window(QRect(100, 120, 300, 200), true));
        } else if (active == "unmapped") {
            named = x.window(QRect(100, 120, 300, 200), false);
        } else if (active == "child of unmapped") {
            named = x.window(QRect(10, 10, 50, 50), true, false, x.window(QRect(100, 120, 300, 200), false));
        } else if (active == "off screen") {
            named = x.window(QRect(-400, -300, 100, 100), true);
        } else if (active == "override") {
            named = x.window(QRect(100, 120, 300, 200), true, true);
        } else if (active == "own hidden") {
            own.create();
            named = xcb_window_t(own.winId());
        } else if (active == "own shown") {
            own.show();
            QVERIFY(QTest::qWaitForWindowExposed(&own));
            named = xcb_window_t(own.winId());
        } else if (active == "gone") {
            named = 0x3ffffff;
        }
        x.set_active(named);

        QString error;
        bool own_window = false;
        const std::optional<QRect> found = active_window_frame(&error, &own_window);
        if (frame.isNull()) {
            QCOMPARE(found.value_or(QRect()), QRect());
            QCOMPARE(error, QStringLiteral("No window has the focus"));
        } else {
            QVERIFY2(found, qPrintable(error));
            QCOMPARE(*found, frame);
        }
        QCOMPARE(own_window, active.startsWith(QLatin1String("own")));
    }
};

QTEST_MAIN(TestActiveWindow)
#include "test_active_window.moc"
