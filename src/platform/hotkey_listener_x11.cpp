// X11: every combination is grabbed (XGrabKey) on the root window, through a display connection
// that only the listener uses, in all four variants of the lock modifiers (none, CapsLock,
// NumLock, both) so that the hotkeys still work with NumLock or CapsLock on.  The listener's
// thread waits with poll() on the connection and on a pipe; stop() writes into the pipe and joins.
// Xlib is only ever used by one thread at a time, so XInitThreads is not needed.
#include "platform/hotkey_listener.h"

#include "base/failure_hooks.h"

#include <QKeySequence>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace folvane {
namespace {

// The error handler is process-wide: it counts refused grabs (BadAccess) on the listeners'
// connections and passes every other error on to the handler that was there before.
std::mutex g_error_mutex;
std::set<Display*> g_listener_displays;
std::atomic<int> g_refused_grabs{0};
XErrorHandler g_previous_handler = nullptr;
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

void register_display(Display* display) {
    std::lock_guard lock(g_error_mutex);
    g_listener_displays.insert(display);
    if (!g_handler_installed) {
        g_previous_handler = XSetErrorHandler(on_x_error);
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

class X11HotkeyListener : public GlobalHotkeyListener {
public:
    explicit X11HotkeyListener(std::vector<HotkeyBinding> bindings) {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            throw HotkeyError("no X11 display to listen on (DISPLAY is not set or the session has no X11)");
        try {
            register_display(display_);
            root_ = DefaultRootWindow(display_);
            num_lock_ = num_lock_mask(display_);
            for (HotkeyBinding& b : bindings)
                grab(b);
            // Detectable auto-repeat: a held key repeats as presses without releases in between,
            // which tells a repeat from a new press.
            XkbSetDetectableAutoRepeat(display_, True, nullptr);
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
            run_guarded_thread(QStringLiteral("hotkey listener"), [this] { listen(); });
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
    void grab(HotkeyBinding& b) {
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
        grabs_.push_back({b.keys, keycode, modifiers, std::move(b.callback)});
        if (g_refused_grabs.load() != refused_before)
            throw HotkeyError(b.keys.toStdString() + " is already taken by another program");
    }

    void listen() {
        const unsigned ignored = LockMask | num_lock_;
        std::set<KeyCode> held;
        for (;;) {
            // Events already read into Xlib's queue do not wake poll(): drain them first.
            while (XPending(display_)) {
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
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLHUP | POLLERR))
                return;
        }
    }

    void release() {
        if (display_) {
            for (const Grab& g : grabs_)
                for (unsigned lock : {0u, unsigned(LockMask), num_lock_, unsigned(LockMask) | num_lock_})
                    XUngrabKey(display_, g.keycode, g.modifiers | lock, root_);
            XSync(display_, False);
            unregister_display(display_);
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        grabs_.clear();
        for (int& fd : stop_pipe_)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    unsigned num_lock_ = 0;
    std::vector<Grab> grabs_;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<GlobalHotkeyListener> create_hotkey_listener(std::vector<HotkeyBinding> bindings) {
    return std::make_unique<X11HotkeyListener>(std::move(bindings));
}

}  // namespace folvane
