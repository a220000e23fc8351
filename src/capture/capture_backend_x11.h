#pragma once
// The X root window read through MIT-SHM: the X server copies the frame straight into a System V
// shared memory segment that this backend keeps between grabs and wraps as a QImage without a
// copy.  The segment is made again only when the root window's size changes: fresh pages cost
// ~22 us each on small VMs and shared memory gets no huge pages, so a new 5K segment per grab
// would cost ~0.3 s.
//
// The backend opens its own xcb connection to the display rather than borrowing Qt's:
// - the grab may run on a worker thread.  libxcb itself is thread-safe, but Qt reads its
//   connection on its own thread and reports X errors it sees there as log noise; on a private
//   connection every error comes back in the reply of the request that caused it;
// - a segment is attached per connection, so the server-side attachment lives and dies with this
//   backend (and with the process, since the X server drops a closed client's segments);
// - it works without Qt's xcb platform plugin, e.g. under QT_QPA_PLATFORM=offscreen with DISPLAY set.
// It costs one more client connection (~1 ms, once), and it follows $DISPLAY rather than a
// -display argument given to Qt.
//
// Pixel format: the root must be 24 bits deep, stored as 32-bit little-endian BGRX with TrueColor
// masks 0xff0000/0xff00/0xff, which is QImage::Format_RGB32 byte for byte.  Anything else is
// reported by probe() so the caller can use Qt's grab, which converts.

#include "capture/capture_backend.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>

struct xcb_connection_t;

namespace folvane {

// The root window's size and the monitors on it, in physical pixels.
struct X11Desktop {
    QSize root_size;
    // RandR 1.5 monitors (the ones `xrandr --listmonitors` shows) clipped to the root; one
    // unnamed monitor covering the root when the server has no RandR 1.5 or lists none.
    QVector<MonitorRect> monitors;
    QString error;
};

// Reads the root window's layout on a connection owned by someone else (this backend's, or Qt's
// for the Qt backend).  Not thread-safe; use it on one thread at a time.
class X11DesktopReader {
public:
    // Checks for RandR 1.5 once (one round trip).
    X11DesktopReader(xcb_connection_t* connection, uint32_t root);

    // One round trip, plus one the first time a monitor name is seen.
    X11Desktop read();

private:
    xcb_connection_t* connection_;
    uint32_t root_;
    bool has_monitors_ = false;
    QHash<uint32_t, QString> atom_names_;
};

// The root window of screen `screen` of the connection, or 0 when there is no such screen.
uint32_t x11_root_window(xcb_connection_t* connection, int screen);

class X11ShmCaptureBackend final : public CaptureBackend {
public:
    // Grabs from the X server `display` names (empty: $DISPLAY).  Connects on first use.
    explicit X11ShmCaptureBackend(QByteArray display = {});
    ~X11ShmCaptureBackend() override;

    X11ShmCaptureBackend(const X11ShmCaptureBackend&) = delete;
    X11ShmCaptureBackend& operator=(const X11ShmCaptureBackend&) = delete;

    // Why grab() cannot work on this display (no X server, no MIT-SHM, another pixel format, a
    // lost connection); empty when it can.  Costs a few round trips the first time only.  A
    // segment the server cannot attach (a remote display) shows only on the first grab.
    QString probe();

    QString name() const override { return QStringLiteral("x11shm"); }
    DesktopGrab grab() override;

private:
    struct Segment;

    QString connect_once();
    QString make_segment(QSize size);
    void drop_segment();

    QByteArray display_;
    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    QString unusable_;  // set once the backend cannot grab; never cleared
    std::unique_ptr<X11DesktopReader> desktop_;
    std::shared_ptr<Segment> segment_;  // shared with the images wrapping it
    uint32_t segment_id_ = 0;           // the X server's name for the attachment
    QSize segment_size_;
};

}  // namespace folvane
