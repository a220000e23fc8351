#include "capture/capture_backend_wlr.h"

#include "capture/output_layout.h"

#include <QDeadlineTimer>
#include <QRegion>
#include <QTransform>

#include <wayland-client.h>

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace folvane {

namespace {

// The newest versions this client knows; the compositor may offer older ones.
constexpr uint32_t kOutputVersion = 4;      // 4: the output's name
constexpr uint32_t kXdgOutputVersion = 3;   // 2: the output's name
constexpr uint32_t kScreencopyVersion = 3;  // 3: buffer_done after the buffer offers
constexpr uint32_t kXbgr8888 = 0x34324258;  // 'XB24': R, G, B, X in memory
constexpr uint32_t kAbgr8888 = 0x34324241;  // 'AB24'

// Shared memory the compositor copies a frame into, or the desktop image composed from frames.
// Images wrapping it hold a reference, so it stays mapped while they live.
struct Mapping {
    void* data = MAP_FAILED;
    size_t size = 0;

    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (data != MAP_FAILED)
            munmap(data, size);
    }
    uchar* bytes() const { return static_cast<uchar*>(data); }
};

// What a frame's buffer must look like.
struct BufferShape {
    uint32_t format = 0;
    int width = 0;
    int height = 0;
    int stride = 0;

    friend bool operator==(const BufferShape&, const BufferShape&) = default;
};

bool format_supported(uint32_t format) {
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888 || format == kXbgr8888 ||
           format == kAbgr8888;
}

bool swaps_red_and_blue(uint32_t format) { return format == kXbgr8888 || format == kAbgr8888; }

// Copies `count` pixels as Format_RGB32, which promises 0xff in the top byte (Qt draws a pixel
// with 0 there as transparent, and XRGB leaves the byte undefined).
void copy_pixels(quint32* to, const quint32* from, int count, bool swap_red_and_blue) {
    int i = 0;
    if (!swap_red_and_blue) {
        // Four pixels at a time: GCC -O2 leaves the plain loop scalar.
        using Quad = quint32 __attribute__((vector_size(16)));
        constexpr Quad kOpaque = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u};
        for (; i + 4 <= count; i += 4) {
            Quad quad;
            std::memcpy(&quad, from + i, sizeof quad);
            quad |= kOpaque;
            std::memcpy(to + i, &quad, sizeof quad);
        }
        for (; i < count; ++i)
            to[i] = from[i] | 0xff000000u;
        return;
    }
    for (; i < count; ++i) {
        const quint32 p = from[i];
        to[i] = 0xff000000u | (p & 0xff00u) | (p & 0xffu) << 16 | (p >> 16 & 0xffu);
    }
}

// The rotation and mirroring that turn a frame of an output with wl_output transform `transform`
// upright.  The compositor turns the desktop's content by the transform to fit the panel, and the
// frame is the panel's picture, so the content is turned back.
QTransform upright(int32_t transform) {
    QTransform t;
    switch (transform & 3) {
    case WL_OUTPUT_TRANSFORM_90:
        t.rotate(90);
        break;
    case WL_OUTPUT_TRANSFORM_180:
        t.rotate(180);
        break;
    case WL_OUTPUT_TRANSFORM_270:
        t.rotate(-90);
        break;
    default:
        break;
    }
    if (transform & 4)
        t = t * QTransform::fromScale(-1, 1);
    return t;
}

struct Output;

}  // namespace

// The connection, its globals and the outputs it knows.
struct WlrSession {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zxdg_output_manager_v1* xdg_outputs = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    bool grabbing = false;
    // The composed desktop image for several outputs, reused while its size stays.
    std::shared_ptr<Mapping> desktop;
    QSize desktop_size;

    WlrSession() = default;
    WlrSession(const WlrSession&) = delete;
    WlrSession& operator=(const WlrSession&) = delete;
    ~WlrSession();

    QString connect();
    void add_xdg_output(Output& output);
    void drop_removed_outputs();
};

namespace {

// One wl_output, its frame of the grab under way, and the buffer its frames go into.
struct Output {
    uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg_output = nullptr;
    QString name;
    QPoint position;  // wl_output geometry: the logical position on wlroots
    QSize mode;       // the current mode, in the panel's pixels
    int32_t scale = 1;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    QPoint logical_position;  // xdg_output
    QSize logical_size;
    bool removed = false;

    // The frame of this grab.
    zwlr_screencopy_frame_v1* frame = nullptr;
    std::vector<BufferShape> offers;
    bool offers_done = false;
    bool copied = false;
    bool failed = false;
    uint32_t flags = 0;

    // The buffer the compositor copies into; kept between grabs.
    std::shared_ptr<Mapping> memory;
    wl_buffer* buffer = nullptr;
    BufferShape shape;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        drop_frame();
        drop_buffer();
        if (xdg_output)
            zxdg_output_v1_destroy(xdg_output);
        if (output) {
            if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
                wl_output_release(output);
            else
                wl_output_destroy(output);
        }
    }

    void drop_frame() {
        if (frame)
            zwlr_screencopy_frame_v1_destroy(frame);
        frame = nullptr;
        offers.clear();
        offers_done = copied = failed = false;
        flags = 0;
    }
    void drop_buffer() {
        if (buffer)
            wl_buffer_destroy(buffer);
        buffer = nullptr;
        memory.reset();
        shape = {};
    }

    // The output's logical rectangle: xdg_output's, or wl_output's position and scaled mode.
    QRect logical() const {
        if (logical_size.isValid() && !logical_size.isEmpty())
            return QRect(logical_position, logical_size);
        QSize size = mode / std::max(1, scale);
        if (transform & 1)
            size.transpose();
        return QRect(position, size);
    }
    QString label() const { return name.isEmpty() ? QStringLiteral("#%1").arg(global) : name; }
};

// ---- wl_output ----

void output_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                     int32_t transform) {
    auto* o = static_cast<Output*>(data);
    o->position = QPoint(x, y);
    o->transform = transform;
}
void output_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT)
        static_cast<Output*>(data)->mode = QSize(width, height);
}
void output_done(void*, wl_output*) {}
void output_scale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = factor; }
void output_name(void* data, wl_output*, const char* name) {
    static_cast<Output*>(data)->name = QString::fromUtf8(name);
}
void output_description(void*, wl_output*, const char*) {}
constexpr wl_output_listener kOutputListener = {output_geometry, output_mode, output_done,
                                                output_scale,    output_name, output_description};

// ---- zxdg_output_v1 ----

void xdg_output_position(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    static_cast<Output*>(data)->logical_position = QPoint(x, y);
}
void xdg_output_size(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    static_cast<Output*>(data)->logical_size = QSize(width, height);
}
void xdg_output_done(void*, zxdg_output_v1*) {}
void xdg_output_name(void* data, zxdg_output_v1*, const char* name) {
    static_cast<Output*>(data)->name = QString::fromUtf8(name);
}
void xdg_output_description(void*, zxdg_output_v1*, const char*) {}
constexpr zxdg_output_v1_listener kXdgOutputListener = {xdg_output_position, xdg_output_size, xdg_output_done,
                                                        xdg_output_name, xdg_output_description};

// ---- zwlr_screencopy_frame_v1 ----

void frame_buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                  uint32_t stride) {
    static_cast<Output*>(data)->offers.push_back({format, int(width), int(height), int(stride)});
}
void frame_flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) { static_cast<Output*>(data)->flags = flags; }
void frame_ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Output*>(data)->copied = true;
}
void frame_failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Output*>(data)->failed = true; }
void frame_damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void frame_dmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frame_buffer_done(void* data, zwlr_screencopy_frame_v1*) { static_cast<Output*>(data)->offers_done = true; }
constexpr zwlr_screencopy_frame_v1_listener kFrameListener = {
    frame_buffer, frame_flags, frame_ready, frame_failed, frame_damage, frame_dmabuf, frame_buffer_done};

// ---- wl_registry ----

void registry_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* s = static_cast<WlrSession*>(data);
    const auto bind = [&](const wl_interface* type, uint32_t newest) {
        return wl_registry_bind(registry, name, type, std::min(version, newest));
    };
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !s->shm) {
        s->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !s->xdg_outputs) {
        s->xdg_outputs =
            static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, kXdgOutputVersion));
        for (auto& output : s->outputs)
            s->add_xdg_output(*output);
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !s->screencopy) {
        s->screencopy =
            static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, kScreencopyVersion));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Output>();
        output->global = name;
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, kOutputVersion));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        s->add_xdg_output(*output);
        s->outputs.push_back(std::move(output));
    }
}

void registry_global_remove(void* data, wl_registry*, uint32_t name) {
    auto* s = static_cast<WlrSession*>(data);
    for (auto& output : s->outputs) {
        if (output->global == name)
            output->removed = true;
    }
    // A grab under way still holds the output's frame; it drops the output when it ends.
    if (!s->grabbing)
        s->drop_removed_outputs();
}
constexpr wl_registry_listener kRegistryListener = {registry_global, registry_global_remove};

void sync_done(void* data, wl_callback* callback, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}
constexpr wl_callback_listener kSyncListener = {sync_done};

}  // namespace

// ---- WlrSession ----

WlrSession::~WlrSession() {
    if (!display)
        return;
    outputs.clear();
    if (screencopy)
        zwlr_screencopy_manager_v1_destroy(screencopy);
    if (xdg_outputs)
        zxdg_output_manager_v1_destroy(xdg_outputs);
    if (shm)
        wl_shm_destroy(shm);
    if (registry)
        wl_registry_destroy(registry);
    wl_display_disconnect(display);
}

void WlrSession::add_xdg_output(Output& output) {
    if (!xdg_outputs || output.xdg_output)
        return;
    output.xdg_output = zxdg_output_manager_v1_get_xdg_output(xdg_outputs, output.output);
    zxdg_output_v1_add_listener(output.xdg_output, &kXdgOutputListener, &output);
}

void WlrSession::drop_removed_outputs() {
    outputs.erase(std::remove_if(outputs.begin(), outputs.end(), [](const auto& o) { return o->removed; }),
                  outputs.end());
}

namespace {

// Why the connection broke, in words.
QString connection_error(wl_display* display) {
    const int error = wl_display_get_error(display);
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    if (error == EPROTO) {
        const uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
        return QStringLiteral("the compositor ended the connection: protocol error %1 on %2")
            .arg(code)
            .arg(QLatin1String(interface ? interface->name : "an unknown object"));
    }
    return QStringLiteral("the connection to the compositor broke: %1")
        .arg(QString::fromLocal8Bit(std::strerror(error ? error : EPIPE)));
}

// Reads and dispatches events until done() or the deadline; why not, or empty.
QString dispatch_until(wl_display* display, const std::function<bool()>& done, QDeadlineTimer deadline) {
    const int fd = wl_display_get_fd(display);
    while (!done()) {
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return connection_error(display);
            continue;
        }
        // Requests go out first; a full socket waits for room like the reply does.
        while (wl_display_flush(display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display);
                return connection_error(display);
            }
            pollfd out{fd, POLLOUT, 0};
            if (poll(&out, 1, int(std::max<qint64>(0, deadline.remainingTime()))) <= 0 && deadline.hasExpired()) {
                wl_display_cancel_read(display);
                return QStringLiteral("the compositor takes no requests");
            }
        }
        pollfd in{fd, POLLIN, 0};
        const int ready = poll(&in, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return QStringLiteral("cannot wait for the compositor: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return QStringLiteral("the compositor did not answer in time");
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return connection_error(display);
    }
    return {};
}

// Waits until the compositor has handled every request sent so far, and dispatches what it sent.
QString roundtrip(wl_display* display, QDeadlineTimer deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    const QString why = dispatch_until(
        display, [&] { return done; }, deadline);
    if (!done)
        wl_callback_destroy(callback);  // no answer: the listener must not fire on a dead flag
    return why;
}

}  // namespace

QString WlrSession::connect() {
    display = wl_display_connect(nullptr);
    if (!display) {
        const QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
        return QStringLiteral("cannot connect to the Wayland compositor \"%1\": %2")
            .arg(socket, QString::fromLocal8Bit(std::strerror(errno)));
    }
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, this);
    const QDeadlineTimer deadline(WlrScreencopyBackend::kFrameTimeout);
    // The globals, then what the outputs and xdg outputs bound on them say.
    for (int i = 0; i < 2; ++i) {
        if (QString why = roundtrip(display, deadline); !why.isEmpty())
            return why;
    }
    if (!screencopy)
        return QStringLiteral("the compositor does not offer zwlr_screencopy_manager_v1 (not a wlroots compositor?)");
    if (!shm)
        return QStringLiteral("the compositor does not offer wl_shm");
    return {};
}

// ---- WlrScreencopyBackend ----

WlrScreencopyBackend::WlrScreencopyBackend() = default;
WlrScreencopyBackend::~WlrScreencopyBackend() = default;

bool WlrScreencopyBackend::offered() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    struct Found {
        bool screencopy = false;
        bool shm = false;
    } found;
    static constexpr wl_registry_listener kListener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            auto* f = static_cast<Found*>(data);
            f->screencopy = f->screencopy || std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0;
            f->shm = f->shm || std::strcmp(interface, wl_shm_interface.name) == 0;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &found);
    const bool answered = roundtrip(display, QDeadlineTimer(kProbeTimeout)).isEmpty();
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && found.screencopy && found.shm;
}

DesktopGrab WlrScreencopyBackend::grab() {
    DesktopGrab grab;
    const auto fail = [&](const QString& why) {
        grab.error = QStringLiteral("wlroots screencopy: ") + why;
        return grab;
    };
    // A connection the compositor closed (or that broke) is made again.
    if (session_ && wl_display_get_error(session_->display) != 0)
        session_.reset();
    if (!session_) {
        auto session = std::make_unique<WlrSession>();
        if (QString why = session->connect(); !why.isEmpty())
            return fail(why);
        session_ = std::move(session);
    }
    WlrSession& s = *session_;
    QDeadlineTimer deadline(kFrameTimeout);
    // Outputs added or removed since the last grab, and what a new output's xdg output says.
    if (QString why = roundtrip(s.display, deadline); !why.isEmpty())
        return fail(why);
    if (std::any_of(s.outputs.begin(), s.outputs.end(), [](const auto& o) { return !o->mode.isValid(); })) {
        if (QString why = roundtrip(s.display, deadline); !why.isEmpty())
            return fail(why);
    }
    s.drop_removed_outputs();
    if (s.outputs.empty())
        return fail(QStringLiteral("the compositor shows no outputs"));

    // Every frame is dropped when the grab ends, whichever way it ends.
    struct Grabbing {
        WlrSession& s;
        explicit Grabbing(WlrSession& session) : s(session) { s.grabbing = true; }
        ~Grabbing() {
            for (auto& o : s.outputs)
                o->drop_frame();
            s.grabbing = false;
            s.drop_removed_outputs();
        }
    } grabbing(s);

    const bool announces_offers_done = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(s.screencopy)) >= 3;
    for (auto& o : s.outputs) {
        o->frame = zwlr_screencopy_manager_v1_capture_output(s.screencopy, 0, o->output);
        zwlr_screencopy_frame_v1_add_listener(o->frame, &kFrameListener, o.get());
    }
    const auto removed = [&]() -> const Output* {
        for (const auto& o : s.outputs) {
            if (o->removed)
                return o.get();
        }
        return nullptr;
    };
    const auto settled = [&](auto&& output_done) {
        return [&, output_done] {
            return removed() || std::all_of(s.outputs.begin(), s.outputs.end(),
                                            [&](const auto& o) { return o->failed || output_done(*o); });
        };
    };
    const auto check = [&]() -> QString {
        if (const Output* o = removed())
            return QStringLiteral("the output %1 was removed during the grab").arg(o->label());
        for (const auto& o : s.outputs) {
            if (o->failed)
                return QStringLiteral("the compositor could not copy the output %1").arg(o->label());
        }
        return {};
    };

    // The buffer offers, then one copy per output into a buffer of the shape it asks for.
    if (QString why = dispatch_until(s.display, settled([&](const Output& o) {
                                         return announces_offers_done ? o.offers_done : !o.offers.empty();
                                     }),
                                     deadline);
        !why.isEmpty())
        return fail(why);
    if (QString why = check(); !why.isEmpty())
        return fail(why);
    for (auto& o : s.outputs) {
        const auto offer = std::find_if(o->offers.begin(), o->offers.end(),
                                        [](const BufferShape& b) { return format_supported(b.format); });
        if (offer == o->offers.end()) {
            QStringList formats;
            for (const BufferShape& b : o->offers)
                formats << QStringLiteral("0x%1").arg(b.format, 8, 16, QLatin1Char('0'));
            return fail(QStringLiteral("the output %1 offers no 32-bit RGB frame (formats: %2)")
                            .arg(o->label(), formats.isEmpty() ? QStringLiteral("none in shared memory")
                                                               : formats.join(QStringLiteral(", "))));
        }
        if (offer->width <= 0 || offer->height <= 0 || offer->stride < offer->width * 4)
            return fail(QStringLiteral("the output %1 asks for a %2x%3 frame with %4 bytes per line")
                            .arg(o->label())
                            .arg(offer->width)
                            .arg(offer->height)
                            .arg(offer->stride));
        if (!o->buffer || !(o->shape == *offer)) {
            o->drop_buffer();
            auto memory = std::make_shared<Mapping>();
            memory->size = size_t(offer->stride) * size_t(offer->height);
            const int fd = memfd_create("folvane-screencopy", MFD_CLOEXEC);
            if (fd < 0 || ftruncate(fd, off_t(memory->size)) < 0) {
                const int error = errno;
                if (fd >= 0)
                    close(fd);
                return fail(QStringLiteral("cannot make %1 MB of shared memory: %2")
                                .arg(memory->size >> 20)
                                .arg(QString::fromLocal8Bit(std::strerror(error))));
            }
            memory->data = mmap(nullptr, memory->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (memory->data == MAP_FAILED) {
                const int error = errno;
                close(fd);
                return fail(
                    QStringLiteral("cannot map shared memory: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
            }
            wl_shm_pool* pool = wl_shm_create_pool(s.shm, fd, int32_t(memory->size));
            o->buffer = wl_shm_pool_create_buffer(pool, 0, offer->width, offer->height, offer->stride, offer->format);
            wl_shm_pool_destroy(pool);  // the buffer keeps the pool's memory
            close(fd);
            o->memory = std::move(memory);
            o->shape = *offer;
        }
        zwlr_screencopy_frame_v1_copy(o->frame, o->buffer);
    }
    if (QString why = dispatch_until(s.display, settled([](const Output& o) { return o.copied; }), deadline);
        !why.isEmpty())
        return fail(why);
    if (QString why = check(); !why.isEmpty())
        return fail(why);

    // Where each output goes, upright and at its own pixels.
    QVector<OutputGeometry> geometries;
    for (const auto& o : s.outputs) {
        QSize pixels(o->shape.width, o->shape.height);
        if (o->transform & 1)
            pixels.transpose();
        geometries.push_back({o->logical(), pixels});
    }
    const QVector<QRect> rects = place_outputs_in_pixels(geometries);
    QRect all;
    for (const QRect& r : rects)
        all |= r;
    const QSize size(all.right() + 1, all.bottom() + 1);
    for (int i = 0; i < int(s.outputs.size()); ++i)
        grab.monitors.push_back({s.outputs[i]->name, rects[i]});

    // One upright output in the desktop's own format: its buffer is the image.
    if (s.outputs.size() == 1) {
        Output& o = *s.outputs.front();
        if (o.transform == WL_OUTPUT_TRANSFORM_NORMAL && !(o.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) &&
            !swaps_red_and_blue(o.shape.format) && o.shape.stride == o.shape.width * 4) {
            auto* pixels = reinterpret_cast<quint32*>(o.memory->bytes());
            copy_pixels(pixels, pixels, o.shape.width * o.shape.height, false);
            grab.image = wrap_kept_memory(o.memory, o.memory->bytes(), size);
            grab.kept_memory = true;
            return grab;
        }
    }

    if (!s.desktop || s.desktop_size != size) {
        s.desktop.reset();
        auto desktop = std::make_shared<Mapping>();
        desktop->size = size_t(size.width()) * size_t(size.height()) * 4;
        desktop->data = mmap(nullptr, desktop->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (desktop->data == MAP_FAILED)
            return fail(QStringLiteral("cannot get %1 MB of memory for the desktop image").arg(desktop->size >> 20));
        s.desktop = std::move(desktop);
        s.desktop_size = size;
    }
    auto* target = reinterpret_cast<quint32*>(s.desktop->bytes());
    const auto line_of = [&](int y) { return target + qsizetype(y) * size.width(); };
    QRegion unseen(QRect(QPoint(0, 0), size));
    for (int i = 0; i < int(s.outputs.size()); ++i) {
        const Output& o = *s.outputs[i];
        const QRect& r = rects[i];
        unseen -= r;
        const bool flipped = o.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        const bool swap = swaps_red_and_blue(o.shape.format);
        if (o.transform == WL_OUTPUT_TRANSFORM_NORMAL) {
            for (int y = 0; y < r.height(); ++y) {
                const int from_line = flipped ? r.height() - 1 - y : y;
                const auto* from =
                    reinterpret_cast<const quint32*>(o.memory->bytes() + qsizetype(from_line) * o.shape.stride);
                copy_pixels(line_of(r.top() + y) + r.left(), from, r.width(), swap);
            }
            continue;
        }
        // A turned output: rare enough for Qt's general transformation.
        const QImage frame(o.memory->bytes(), o.shape.width, o.shape.height, o.shape.stride,
                           swap ? QImage::Format_RGBX8888 : QImage::Format_RGB32);
        QImage turned = frame.mirrored(false, flipped).transformed(upright(o.transform));
        turned = turned.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < std::min(r.height(), turned.height()); ++y) {
            copy_pixels(line_of(r.top() + y) + r.left(), reinterpret_cast<const quint32*>(turned.constScanLine(y)),
                        std::min(r.width(), turned.width()), false);
        }
    }
    for (const QRect& r : unseen) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill(line_of(y) + r.left(), line_of(y) + r.right() + 1, 0xff000000u);
    }
    grab.image = wrap_kept_memory(s.desktop, s.desktop->bytes(), size);
    grab.kept_memory = true;
    return grab;
}

}  // namespace folvane
