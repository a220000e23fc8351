#pragma once
// A desktop that needs no screen: a known picture on a monitor layout of the test's choosing.
//
// FOLVANE_TEST_SCREENS lists the monitors in physical pixels as "X,Y,WxH" joined by ";", for
// example "0,0,1600x900;1600,0,1280x1024" (spaces around the numbers are allowed).  X and Y are
// >= 0 as on an X root window; the desktop spans from (0,0) to the farthest monitor edge, at most
// 16384 pixels each way, and is black where no monitor lies.  The monitors are named "test-1",
// "test-2", ... in order.  Unset or empty: one 1280x800 monitor.  A malformed value makes every
// grab fail with an error that says what is wrong.
//
// Every pixel a monitor covers holds test_pattern_pixel() of its desktop position.  Like the X11
// backend, a grab wraps memory the backend keeps; in addition the next grab (or the backend's
// destruction) paints that memory kTestStaleColour, so a caller that keeps an image past its
// lifetime without owned_image() sees it turn magenta instead of passing by luck.

#include "capture/capture_backend.h"

#include <QRgb>
#include <QStringView>

#include <optional>

namespace folvane {

inline constexpr char kTestScreensEnv[] = "FOLVANE_TEST_SCREENS";
inline constexpr QRgb kTestStaleColour = 0xffff00ff;

// The test picture at desktop position (x, y), unique for 0 <= x, y < 4096:
// red = x & 0xff, green = y & 0xff, blue = (x >> 8 & 0xf) | (y >> 8 & 0xf) << 4.
constexpr QRgb test_pattern_pixel(int x, int y) {
    return 0xff000000u | unsigned(x & 0xff) << 16 | unsigned(y & 0xff) << 8 | unsigned(x >> 8 & 0xf) |
           unsigned(y >> 8 & 0xf) << 4;
}

// The monitors of a FOLVANE_TEST_SCREENS value, or nothing with `error` (if given) set.
std::optional<QVector<QRect>> parse_test_screens(QStringView text, QString* error);

class TestCaptureBackend final : public CaptureBackend {
public:
    // The layout from FOLVANE_TEST_SCREENS.
    TestCaptureBackend();
    // The layout from `screens`, written as FOLVANE_TEST_SCREENS is.
    explicit TestCaptureBackend(QStringView screens);
    ~TestCaptureBackend() override;

    QString name() const override { return QStringLiteral("test"); }
    DesktopGrab grab() override;

private:
    struct Buffer;

    QVector<MonitorRect> monitors_;
    QSize size_;
    QString error_;                    // set when the layout was malformed
    std::shared_ptr<Buffer> current_;  // the last grab's memory
};

}  // namespace folvane
