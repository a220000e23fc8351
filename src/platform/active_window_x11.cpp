#include "platform/active_window.h"

#include <QGuiApplication>
#include <QSet>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// xcb rather than Xlib: a window that goes away while it is looked at gives an error reply here,
// where Xlib would call the process-wide error handler (whose default ends the process).

namespace folvane {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply) {
    return Reply<T>(reply, &std::free);
}

xcb_window_t active_window(xcb_connection_t* c, xcb_window_t root) {
    const char name[] = "_NET_ACTIVE_WINDOW";
    auto atom = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (atom && atom->atom != XCB_ATOM_NONE) {
        auto prop =
            owned(xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (prop && prop->format == 32 && xcb_get_property_value_length(prop.get()) >= 4)
            return *static_cast<xcb_window_t*>(xcb_get_property_value(prop.get()));
    }
    auto focus = owned(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return XCB_WINDOW_NONE;
    return focus->focus;
}

// The windows of this process that the X server knows.
QSet<xcb_window_t> own_windows() {
    QSet<xcb_window_t> own;
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle())
            own.insert(xcb_window_t(window->winId()));
    }
    return own;
}

// The ancestor of `window` whose parent is the root: the window manager's frame around it (the
// window itself when nothing frames it).  None when the window is gone or is the root; `own` is
// set when the window or one of its ancestors is in `mine`.
xcb_window_t frame_of(xcb_connection_t* c, xcb_window_t window, xcb_window_t root, const QSet<xcb_window_t>& mine,
                      bool* own) {
    while (window != XCB_WINDOW_NONE && window != root) {
        *own = *own || mine.contains(window);
        auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == root)
            return window;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

// Whether `window` is one the user can see and work in: viewable, and placed by the window
// manager rather than by itself (override-redirect: menus, tooltips, a window manager's helpers).
bool client_window(xcb_connection_t* c, xcb_window_t window) {
    auto attributes = owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect;
}

}  // namespace

std::optional<QRect> active_window_frame(QString* error, bool* own_window) {
    bool own = false;
    if (own_window)
        *own_window = false;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        *error = QStringLiteral("Capturing the active window needs an X11 session");
        return std::nullopt;
    }
    int screen_number = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screen_number),
                                                                            &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) {
        *error = QStringLiteral("Cannot open the display");
        return std::nullopt;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const QRect desktop(0, 0, it.data->width_in_pixels, it.data->height_in_pixels);

    const QString none = QStringLiteral("No window has the focus");
    const xcb_window_t window = active_window(c, root);
    const xcb_window_t frame = frame_of(c, window, root, own_windows(), &own);
    if (own_window)
        *own_window = own;
    if (frame == XCB_WINDOW_NONE || own || !client_window(c, window)) {
        *error = none;
        return std::nullopt;
    }
    auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    if (!geometry) {
        *error = QStringLiteral("The focused window closed before it could be captured");
        return std::nullopt;
    }
    // A child of the root has its position in root coordinates; the border lies outside its size.
    const int border = geometry->border_width;
    const QRect rect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    if (!rect.intersects(desktop)) {
        *error = none;
        return std::nullopt;
    }
    return rect;
}

}  // namespace folvane
