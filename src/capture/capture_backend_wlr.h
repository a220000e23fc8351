#pragma once
// The desktop grab on wlroots compositors (sway, Hyprland, river, Wayfire, labwc) through the
// zwlr_screencopy_manager_v1 protocol: the compositor copies each output's frame into shared
// memory of ours (wl_shm), without a PNG or another process in between.
//
// The backend opens its own Wayland connection (wl_display_connect(nullptr): $WAYLAND_DISPLAY)
// rather than borrowing Qt's, so grab() may run on any one thread and blocks only that thread,
// and it works without Qt's wayland platform.  It binds wl_shm, every wl_output, the xdg-output
// manager (each output's logical position, logical size and name) and the screencopy manager.
//
// A grab asks for one frame of every output at once (without the pointer), waits for all of them
// and lays them into one image (output_layout.h): every output at its own pixels, never scaled,
// outputs side by side touching, parts no output covers black.  DesktopGrab::monitors carries
// each output's name (HEADLESS-1, DP-2: what QScreen::name() says on Qt's wayland platform) and
// its rectangle in the image.  Frames arrive as XRGB8888 or ARGB8888 (Format_RGB32 byte for
// byte) or XBGR8888/ABGR8888 (converted while copying); other formats fail the grab with the
// format's code.  Flipped (y_invert) and turned (wl_output transform) frames are put upright.
//
// Memory: one shared memory buffer per output, and for several outputs one desktop image, each
// kept and reused while its size stays the same (new pages cost more than the copy).  With one
// upright XRGB output the image wraps the output's buffer itself.  DesktopGrab::kept_memory is
// true: see CaptureBackend::grab() for how long the pixels stay this grab's.
//
// Failures come back as DesktopGrab::error, never as a crash or a hang: no compositor, a
// compositor without the protocol, a frame the compositor refused, an output removed during the
// grab, a lost connection, or no answer within kFrameTimeout.  A broken connection is made again
// on the next grab.

#include "capture/capture_backend.h"

#include <chrono>
#include <memory>

namespace folvane {

struct WlrSession;  // the connection and what it knows (capture_backend_wlr.cpp)

class WlrScreencopyBackend final : public CaptureBackend {
public:
    // The longest wait for the compositor's frames; a compositor draws a frame in milliseconds.
    static constexpr std::chrono::milliseconds kFrameTimeout{5000};

    // Connects on first use.
    WlrScreencopyBackend();
    ~WlrScreencopyBackend() override;

    WlrScreencopyBackend(const WlrScreencopyBackend&) = delete;
    WlrScreencopyBackend& operator=(const WlrScreencopyBackend&) = delete;

    // The longest wait for offered()'s answer.
    static constexpr std::chrono::milliseconds kProbeTimeout{1000};

    // Whether the compositor of $WAYLAND_DISPLAY offers screencopy and shared memory: one
    // connection and one round trip (false when no answer comes within kProbeTimeout), for the
    // choice of backend.  Any thread.
    static bool offered();

    QString name() const override { return QStringLiteral("wlr"); }
    // Blocks until every output's frame is in, at most kFrameTimeout per wait.
    DesktopGrab grab() override;

private:
    std::unique_ptr<WlrSession> session_;
};

}  // namespace folvane
