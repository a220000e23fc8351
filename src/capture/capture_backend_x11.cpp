#include "capture/capture_backend_x11.h"

#include <QRegion>

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace folvane {

namespace {

// Frees what xcb allocated for a reply or an error.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// Waits for a reply.  An error is freed here rather than left for the connection's event queue,
// which on Qt's connection would be logged as an XCB error.
template <typename Reply, typename Cookie>
XcbPtr<Reply> reply_of(Reply* (*get)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c,
                       Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbPtr<Reply> reply(get(c, cookie, &error));
    std::free(error);
    return reply;
}

const xcb_screen_t* nth_screen(xcb_connection_t* connection, int screen) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == screen)
            return it.data;
    }
    return nullptr;
}

// Empty when the root's pixels are Format_RGB32 byte for byte: depth 24 stored in 32-bit
// little-endian words under a TrueColor/DirectColor visual with red, green, blue in bytes 2, 1, 0.
QString check_pixel_format(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return QStringLiteral("the X server sends big-endian pixels");
    if (screen->root_depth != 24)
        return QStringLiteral("the root window is %1 bits deep, not 24").arg(screen->root_depth);
    int bits_per_pixel = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == 24)
            bits_per_pixel = it.data->bits_per_pixel;
    }
    if (bits_per_pixel != 32)
        return QStringLiteral("depth 24 is stored in %1 bits per pixel, not 32").arg(bits_per_pixel);
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual)
                continue;
            const bool true_colour =
                v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR || v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
            if (!true_colour || v.data->red_mask != 0xff0000 || v.data->green_mask != 0xff00 ||
                v.data->blue_mask != 0xff)
                return QStringLiteral("the root visual is not 8-bit BGRX TrueColor");
            return {};
        }
    }
    return QStringLiteral("the root visual is not listed by the X server");
}

// Makes the X server's frame a valid Format_RGB32 image showing only what the monitors show.
// - Format_RGB32 promises 0xff in the padding byte, and Qt relies on it: drawn onto an
//   ARGB32_Premultiplied surface, a pixel with 0 there is copied as fully transparent.  The X
//   server sends whatever its framebuffer holds there, which need not be 0xff, so it is set here.
// - The parts of the root no monitor shows (under a shorter monitor, or where a window was moved
//   off-screen) are painted black: nobody sees them, so they belong in no screenshot.
void finish_frame(uchar* data, QSize size, const QVector<MonitorRect>& monitors) {
    auto* pixels = reinterpret_cast<quint32*>(data);
    const size_t count = size_t(size.width()) * size_t(size.height());
    // Four pixels at a time: GCC -O2 leaves the plain loop scalar, 4x slower (9 ms at 5K).
    using Quad = quint32 __attribute__((vector_size(16)));
    constexpr Quad kOpaque = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Quad quad;
        std::memcpy(&quad, pixels + i, sizeof quad);
        quad |= kOpaque;
        std::memcpy(pixels + i, &quad, sizeof quad);
    }
    for (; i < count; ++i)
        pixels[i] |= 0xff000000u;
    QRegion unseen(QRect(QPoint(0, 0), size));
    for (const MonitorRect& m : monitors)
        unseen -= m.rect;
    for (const QRect& r : unseen) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            quint32* line = pixels + qsizetype(y) * size.width();
            std::fill(line + r.left(), line + r.right() + 1, 0xff000000u);
        }
    }
}

}  // namespace

uint32_t x11_root_window(xcb_connection_t* connection, int screen) {
    const xcb_screen_t* s = nth_screen(connection, screen);
    return s ? s->root : 0;
}

// ---- X11DesktopReader ----

X11DesktopReader::X11DesktopReader(xcb_connection_t* connection, uint32_t root) : connection_(connection), root_(root) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    if (!randr || !randr->present)
        return;
    const auto version =
        reply_of(xcb_randr_query_version_reply, connection_, xcb_randr_query_version(connection_, 1, 5));
    has_monitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
}

X11Desktop X11DesktopReader::read() {
    X11Desktop desktop;
    // Both requests go out before either reply is awaited: one round trip.
    const xcb_get_geometry_cookie_t geometry_cookie = xcb_get_geometry(connection_, root_);
    xcb_randr_get_monitors_cookie_t monitors_cookie{};
    if (has_monitors_)
        monitors_cookie = xcb_randr_get_monitors(connection_, root_, 1);

    const auto geometry = reply_of(xcb_get_geometry_reply, connection_, geometry_cookie);
    XcbPtr<xcb_randr_get_monitors_reply_t> monitors;
    if (has_monitors_)
        monitors = reply_of(xcb_randr_get_monitors_reply, connection_, monitors_cookie);
    if (!geometry) {
        desktop.error = QStringLiteral("cannot read the root window's size");
        return desktop;
    }
    desktop.root_size = QSize(geometry->width, geometry->height);
    const QRect root(QPoint(0, 0), desktop.root_size);

    if (monitors) {
        // Ask for every unknown name at once, then collect the replies.
        QVector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> pending;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_atom_t atom = it.data->name;
            const bool asked = std::any_of(pending.begin(), pending.end(), [atom](auto& p) { return p.first == atom; });
            if (atom != XCB_ATOM_NONE && !atom_names_.contains(atom) && !asked)
                pending.push_back({atom, xcb_get_atom_name(connection_, atom)});
        }
        for (const auto& [atom, cookie] : pending) {
            if (const auto name = reply_of(xcb_get_atom_name_reply, connection_, cookie)) {
                atom_names_.insert(atom, QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                                                           xcb_get_atom_name_name_length(name.get())));
            }
        }
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t& m = *it.data;
            // A monitor may reach past a root that has just shrunk.
            const QRect rect = QRect(m.x, m.y, m.width, m.height) & root;
            if (!rect.isEmpty())
                desktop.monitors.push_back({atom_names_.value(m.name), rect});
        }
    }
    if (desktop.monitors.isEmpty() && !root.isEmpty())
        desktop.monitors.push_back({QString(), root});
    return desktop;
}

// ---- X11ShmCaptureBackend ----

// The client's mapping of a segment.  The X server's attachment is dropped separately, by the
// backend, while its connection is still open.
struct X11ShmCaptureBackend::Segment {
    void* address = nullptr;
    ~Segment() { shmdt(address); }
};

X11ShmCaptureBackend::X11ShmCaptureBackend(QByteArray display) : display_(std::move(display)) {}

X11ShmCaptureBackend::~X11ShmCaptureBackend() {
    if (!connection_)
        return;
    drop_segment();
    xcb_disconnect(connection_);
}

QString X11ShmCaptureBackend::probe() {
    if (!connection_ && unusable_.isEmpty())
        unusable_ = connect_once();
    if (unusable_.isEmpty() && xcb_connection_has_error(connection_))
        unusable_ = QStringLiteral("the connection to the X server broke");
    return unusable_;
}

QString X11ShmCaptureBackend::connect_once() {
    int screen_number = 0;
    connection_ = xcb_connect(display_.isEmpty() ? nullptr : display_.constData(), &screen_number);
    if (const int error = xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        const QString display = display_.isEmpty() ? qEnvironmentVariable("DISPLAY") : QString::fromLocal8Bit(display_);
        return QStringLiteral("cannot connect to the X server \"%1\" (xcb error %2)").arg(display).arg(error);
    }
    const xcb_screen_t* screen = nth_screen(connection_, screen_number);
    if (!screen)
        return QStringLiteral("the X server has no screen %1").arg(screen_number);
    root_ = screen->root;
    if (QString why = check_pixel_format(xcb_get_setup(connection_), screen); !why.isEmpty())
        return why;

    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    if (!shm || !shm->present)
        return QStringLiteral("the X server has no MIT-SHM extension (a remote display?)");
    if (!reply_of(xcb_shm_query_version_reply, connection_, xcb_shm_query_version(connection_)))
        return QStringLiteral("the X server's MIT-SHM extension does not answer");
    desktop_ = std::make_unique<X11DesktopReader>(connection_, root_);
    return {};
}

QString X11ShmCaptureBackend::make_segment(QSize size) {
    drop_segment();
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        return QStringLiteral("cannot get %1 MB of shared memory: %2")
            .arg(bytes >> 20)
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        const int error = errno;
        shmctl(id, IPC_RMID, nullptr);
        return QStringLiteral("cannot map shared memory: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    const uint32_t segment_id = xcb_generate_id(connection_);
    XcbPtr<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_id, uint32_t(id), 0)));
    // Both sides are attached (or the server never will be): from here the segment has no name
    // and vanishes with its last attachment, even if this process is killed.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(address);
        // Mode 0600 keeps a server on another machine (or as another user) from attaching.
        return QStringLiteral("the X server cannot attach our shared memory (X error %1; a remote display?)")
            .arg(error->error_code);
    }
    segment_ = std::make_shared<Segment>();
    segment_->address = address;
    segment_id_ = segment_id;
    segment_size_ = size;
    return {};
}

void X11ShmCaptureBackend::drop_segment() {
    if (!segment_)
        return;
    xcb_shm_detach(connection_, segment_id_);
    xcb_flush(connection_);
    // Images still wrapping the memory keep the client's mapping until they go.
    segment_.reset();
    segment_size_ = QSize();
}

DesktopGrab X11ShmCaptureBackend::grab() {
    DesktopGrab grab;
    const auto fail = [&](const QString& why) {
        grab.error = QStringLiteral("MIT-SHM grab: ") + why;
        return grab;
    };
    if (const QString why = probe(); !why.isEmpty())
        return fail(why);

    for (int attempt = 0;; ++attempt) {
        X11Desktop desktop = desktop_->read();
        if (!desktop.error.isEmpty())
            return fail(probe().isEmpty() ? desktop.error : probe());
        const QSize size = desktop.root_size;
        if (size != segment_size_) {
            if (const QString why = make_segment(size); !why.isEmpty())
                return fail(why);
        }
        xcb_generic_error_t* raw_error = nullptr;
        XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            connection_,
            xcb_shm_get_image(connection_, root_, 0, 0, uint16_t(size.width()), uint16_t(size.height()), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_id_, 0),
            &raw_error));
        XcbPtr<xcb_generic_error_t> error(raw_error);
        // BadMatch: the root shrank between reading its size and grabbing; read it again.
        if (error && error->error_code == XCB_MATCH && attempt == 0)
            continue;
        if (error)
            return fail(QStringLiteral("GetImage failed with X error %1").arg(error->error_code));
        if (!reply)
            return fail(probe().isEmpty() ? QStringLiteral("GetImage got no reply") : probe());
        const size_t expected = size_t(size.width()) * size_t(size.height()) * 4;
        if (reply->depth != 24 || reply->size != expected) {
            return fail(QStringLiteral("GetImage sent %1 bytes at depth %2 for %3x%4")
                            .arg(reply->size)
                            .arg(reply->depth)
                            .arg(size.width())
                            .arg(size.height()));
        }
        auto* data = static_cast<uchar*>(segment_->address);
        finish_frame(data, size, desktop.monitors);
        grab.image = wrap_kept_memory(segment_, data, size);
        grab.monitors = std::move(desktop.monitors);
        grab.kept_memory = true;
        return grab;
    }
}

}  // namespace folvane
