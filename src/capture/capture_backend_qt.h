#pragma once
// Qt's grab: QScreen::grabWindow(0) per screen, each placed at its physical rectangle in one image.
// Works wherever Qt can grab, but slowly (it goes through the X protocol socket on X11), so on X11
// it is the fallback for MIT-SHM.
//
// Physical rectangles.  Qt 6 divides each screen's size by its scale factor (QT_SCALE_FACTOR,
// QT_SCREEN_SCALE_FACTORS) but keeps its native top-left, so QScreen::geometry() is neither
// logical nor physical as a layout: at 1.5 two side-by-side screens leave a gap.  So:
// - On X11, the root window's size and its RandR monitors are read on Qt's own xcb connection
//   (QNativeInterface::QX11Application) with X11DesktopReader, the code the MIT-SHM backend uses,
//   and each screen goes to the monitor of its name.  The image is then exactly the root window
//   and the monitors are the ones MIT-SHM reports.  A screen without a monitor of its name goes to
//   its geometry's top-left (native, as said above) at its grab's size: grabWindow(0) returns
//   the screen's native pixels.
// - Elsewhere the platform gives no physical layout: the logical geometries are scaled by the
//   largest device pixel ratio among the screens (place_by_largest_ratio) and each grab is
//   scaled to fit, nearest neighbour.
// A screen whose grab fails stays black; the grab fails when every screen's does.
//
// QScreen::grabWindow must run on the GUI thread.  grab() called on another thread hands the
// work to the GUI thread and waits for it there, so the GUI thread must be running its event
// loop and must not be waiting for the calling thread.

#include "capture/capture_backend.h"

#include <memory>

namespace folvane {

class X11DesktopReader;

// Where each screen goes when the platform gives no physical layout: with R the largest of
// `ratios` and U the union of `logical`, trunc((G.topLeft - U.topLeft) * R) and trunc(G.size * R).
QVector<QRect> place_by_largest_ratio(const QVector<QRect>& logical, const QVector<qreal>& ratios);

class QtCaptureBackend final : public CaptureBackend {
public:
    QtCaptureBackend();
    ~QtCaptureBackend() override;

    QString name() const override { return QStringLiteral("qt"); }
    DesktopGrab grab() override;

private:
    DesktopGrab grab_on_gui_thread();

    std::unique_ptr<X11DesktopReader> x11_;  // on X11, made by the first grab
    bool looked_for_x11_ = false;
};

}  // namespace folvane
