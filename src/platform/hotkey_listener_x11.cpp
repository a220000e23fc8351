// X11: every combination is grabbed (XGrabKey) on the root window, through a display connection
// that only the listener uses, in all four variants of the lock modifiers (none, CapsLock,
// NumLock, both) so that the hotkeys still work with NumLock or CapsLock on.  The listener's
// thread waits with poll() on the connection and on a pipe; stop() writes into the pipe and joins.
// Xlib is only ever used by one thread at a time, so XInitThreads is not needed.
//
// A lost connection: Xlib's default reaction to a broken connection is to end the process, so
// the listener's connections get I/O error handlers that only note the loss.  The listener then
// reports it, closes the broken connection and tries to open a new one and grab the keys again,
// with growing pauses, until that works or stop() is called.  This helps when the connection
// alone went (the server killed this client, a network display dropped); when the X server
// itself is gone, the session is usually over and Qt ends the program with its own connection,
// but the listener does not depend on that.
#include "platform/hotkey_listener.h"

#include "platform/global_shortcuts_portal.h"

#include "base/failure_hooks.h"

#include <QGuiApplication>
#include <QKeySequence>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace folvane {
namespace {

// The error handler is process-wide: it counts refused grabs (BadAccess) on the listeners'
// connections and passes every other error on to the handler that was there before.
std::mutex g_error_mutex;
std::set<Display*> g_listener_displays;
std::atomic<int> g_refused_grabs{0};
XErrorHandler g_previous_handler = nullptr;
XIOErrorHandler g_previous_io_handler = nullptr;
bool g_handler_installed = false;

int on_x_error(Display* display, XErrorEvent* error) {
    bool ours;
    {
        std::lock_guard lock(g_error_mutex);
        ours = g_listener_displays.count(display) > 0;
    }
    if (ours) {
        if (error->error_code == BadAccess)
            ++g_refused_grabs;
        return 0;
    }
    return g_previous_handler ? g_previous_handler(display, error) : 0;
}

// Xlib calls this first on a broken connection, then the connection's exit handler; the
// default would print a message and end the process.  On the listeners' connections it returns
// so that the exit handler (the listener's own) runs instead.
int on_x_io_error(Display* display) {
    bool ours;
    {
        std::lock_guard lock(g_error_mutex);
        ours = g_listener_displays.count(display) > 0;
    }
    if (ours || !g_previous_io_handler)
        return 0;
    return g_previous_io_handler(display);
}

void register_display(Display* display) {
    std::lock_guard lock(g_error_mutex);
    g_listener_displays.insert(display);
    if (!g_handler_installed) {
        g_previous_handler = XSetErrorHandler(on_x_error);
        g_previous_io_handler = XSetIOErrorHandler(on_x_io_error);
        g_handler_installed = true;
    }
}

void unregister_display(Display* display) {
    std::lock_guard lock(g_error_mutex);
    g_listener_displays.erase(display);
}

struct Grab {
    QString keys;
    KeyCode keycode;
    unsigned modifiers;
    std::function<void()> callback;
};

unsigned x_modifiers(Qt::KeyboardModifiers m) {
    unsigned x = 0;
    if (m & Qt::ControlModifier)
        x |= ControlMask;
    if (m & Qt::AltModifier)
        x |= Mod1Mask;
    if (m & Qt::ShiftModifier)
        x |= ShiftMask;
    if (m & Qt::MetaModifier)
        x |= Mod4Mask;
    return x;
}

KeySym x_keysym(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return KeySym(key);  // Latin-1 keys share their codes with X keysyms
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + (key - Qt::Key_F1);
    if (key == Qt::Key_Print)
        return XK_Print;
    return NoSymbol;
}

// The modifier bit that NumLock sets on this server (usually Mod2), or 0.
unsigned num_lock_mask(Display* display) {
    unsigned mask = 0;
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return 0;
    for (int mod = 0; mod < 8 && num_lock; ++mod)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[mod * map->max_keypermod + k] == num_lock)
                mask = 1u << mod;
    XFreeModifiermap(map);
    return mask;
}

// Pauses between attempts to register the keys again after the connection was lost.
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 10000;

class X11HotkeyListener : public GlobalHotkeyListener {
public:
    explicit X11HotkeyListener(std::vector<HotkeyBinding> bindings) : bindings_(std::move(bindings)) {
        const char* name = XDisplayName(nullptr);
        display_name_ = name ? name : "";
        try {
            connect_and_grab();
            if (pipe(stop_pipe_) != 0)
                throw HotkeyError("cannot create the listener's stop pipe");
            for (int fd : stop_pipe_)
                fcntl(fd, F_SETFD, FD_CLOEXEC);
        } catch (...) {
            release();
            throw;
        }
    }

    ~X11HotkeyListener() override { stop(); }

    void start() override {
        if (thread_.joinable() || !display_)
            return;
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "fv-hotkeys");
            run_guarded_thread(QStringLiteral("hotkey listener"), [this] { run(); });
        });
    }

    void stop() override {
        if (thread_.joinable()) {
            const char byte = 's';
            [[maybe_unused]] ssize_t n = write(stop_pipe_[1], &byte, 1);
            thread_.join();
        }
        release();
    }

private:
    // Opens the connection and grabs every combination; throws HotkeyError (with the connection
    // closed again) when that fails.
    void connect_and_grab() {
        display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
        if (!display_)
            throw HotkeyError("no X11 display to listen on (DISPLAY is not set or the session has no X11)");
        try {
            register_display(display_);
            connection_lost_ = false;
            XSetIOErrorExitHandler(display_, on_connection_lost, this);
            root_ = DefaultRootWindow(display_);
            num_lock_ = num_lock_mask(display_);
            for (const HotkeyBinding& b : bindings_)
                grab(b);
            // Detectable auto-repeat: a held key repeats as presses without releases in between,
            // which tells a repeat from a new press.
            XkbSetDetectableAutoRepeat(display_, True, nullptr);
        } catch (...) {
            close_display();
            throw;
        }
    }

    static void on_connection_lost(Display*, void* listener) {
        static_cast<X11HotkeyListener*>(listener)->connection_lost_ = true;
    }

    void grab(const HotkeyBinding& b) {
        const QKeySequence sequence = QKeySequence::fromString(b.keys, QKeySequence::PortableText);
        if (sequence.count() != 1)
            throw HotkeyError("cannot read the key combination " + b.keys.toStdString());
        const QKeyCombination combination = sequence[0];
        const KeySym sym = x_keysym(combination.key());
        const KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
        if (!keycode)
            throw HotkeyError("no key on this keyboard for " + b.keys.toStdString());
        const unsigned modifiers = x_modifiers(combination.keyboardModifiers());
        const int refused_before = g_refused_grabs.load();
        for (unsigned lock : {0u, unsigned(LockMask), num_lock_, unsigned(LockMask) | num_lock_})
            XGrabKey(display_, keycode, modifiers | lock, root_, True, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);  // a refused grab is reported during this call
        grabs_.push_back({b.keys, keycode, modifiers, b.callback});
        if (connection_lost_)
            throw HotkeyError("the connection to the X display was lost while grabbing " + b.keys.toStdString());
        if (g_refused_grabs.load() != refused_before)
            throw HotkeyError(b.keys.toStdString() + " is already taken by another program");
    }

    // Listens until stop().  When the hotkeys stop working meanwhile: reports it, waits for the
    // display, grabs the keys again, reports that and listens on.
    void run() {
        for (;;) {
            const std::string failure = listen();
            if (failure.empty())
                return;
            if (health_.lost)
                health_.lost(QString::fromStdString(failure));
            close_display();
            if (!reconnect())
                return;
            if (health_.restored)
                health_.restored();
        }
    }

    // "" once stop() asks, else what went wrong.
    std::string listen() {
        const unsigned ignored = LockMask | num_lock_;
        const std::string lost = "the connection to the X display " + display_name_ + " was lost";
        std::set<KeyCode> held;
        for (;;) {
            // Events already read into Xlib's queue do not wake poll(): drain them first.
            while (!connection_lost_ && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyRelease) {
                    held.erase(KeyCode(event.xkey.keycode));
                    continue;
                }
                if (event.type != KeyPress)
                    continue;
                const KeyCode code = KeyCode(event.xkey.keycode);
                if (!held.insert(code).second)
                    continue;  // auto-repeat of a held combination
                const unsigned state = event.xkey.state & ~ignored;
                for (const Grab& g : grabs_)
                    if (g.keycode == code && g.modifiers == (state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask)))
                        g.callback();
            }
            if (connection_lost_)
                return lost;
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return std::string("waiting for key presses failed: ") + strerror(errno);
            }
            if (fds[1].revents)
                return {};
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
                return lost;
        }
    }

    // Tries to open the display and grab the keys again, with growing pauses in between.
    // false when stop() asked first.
    bool reconnect() {
        int pause_ms = kFirstRetryMs;
        for (;;) {
            pollfd stop = {stop_pipe_[0], POLLIN, 0};
            const int ready = poll(&stop, 1, pause_ms);
            if (ready > 0 || (ready < 0 && errno != EINTR && errno != EAGAIN))
                return false;
            try {
                connect_and_grab();
                return true;
            } catch (const HotkeyError&) {
                // Not back yet, or another program took a key meanwhile: try again later.
            }
            pause_ms = std::min(pause_ms * 2, kLongestRetryMs);
        }
    }

    // Gives the keys back (when the connection still works) and closes the connection.
    void close_display() {
        if (!display_)
            return;
        if (!connection_lost_) {
            for (const Grab& g : grabs_)
                for (unsigned lock : {0u, unsigned(LockMask), num_lock_, unsigned(LockMask) | num_lock_})
                    XUngrabKey(display_, g.keycode, g.modifiers | lock, root_);
            XSync(display_, False);
        }
        XCloseDisplay(display_);
        unregister_display(display_);
        display_ = nullptr;
        grabs_.clear();
    }

    void release() {
        close_display();
        for (int& fd : stop_pipe_)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    }

    std::vector<HotkeyBinding> bindings_;
    std::string display_name_;
    Display* display_ = nullptr;
    bool connection_lost_ = false;  // set by Xlib's I/O error handling on the listener's thread
    Window root_ = 0;
    unsigned num_lock_ = 0;
    std::vector<Grab> grabs_;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<GlobalHotkeyListener> create_hotkey_listener(std::vector<HotkeyBinding> bindings) {
    // In a Wayland session X key grabs (on XWayland) would see only XWayland's own windows.
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland") ||
                         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (wayland)
        return make_portal_hotkey_listener(std::move(bindings));
    return std::make_unique<X11HotkeyListener>(std::move(bindings));
}

}  // namespace folvane
