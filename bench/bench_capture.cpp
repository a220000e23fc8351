// The desktop grab and the overlay built on it, on the X server of DISPLAY (scripts/run-bench
// starts an Xvfb showing a busy desktop): the grab as the capture does it, the conversions a
// consumer may add, and the region selector's construction.  Composition of several screens
// needs no server and is measured on generated grabs.
#include "capture/capture.h"
#include "capture/region_selector.h"
#include "desktop_image.h"

#include "qt_bench_main.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

using namespace folvane;

namespace {

bool real_screen(benchmark::State& state) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X server (QT_QPA_PLATFORM=xcb)");
        return false;
    }
    return true;
}

void set_pixels(benchmark::State& state, QSize size) {
    state.counters["Mpx"] = double(size.width()) * size.height() / 1e6;
}

// capture_screen() as the tray calls it: permission check and one screen's grab.
void BM_CaptureScreen(benchmark::State& state) {
    if (!real_screen(state))
        return;
    QSize size;
    for (auto _ : state) {
        const QPixmap shot = capture_screen();
        size = shot.size();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    set_pixels(state, size);
}
BENCHMARK(BM_CaptureScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pixmap's pixels as a QImage, as the clipboard copy and the encoders read them.
void BM_GrabToImage(benchmark::State& state) {
    if (!real_screen(state))
        return;
    const QPixmap shot = capture_screen();
    for (auto _ : state) {
        const QImage img = shot.toImage();
        benchmark::DoNotOptimize(img.constBits());
    }
    set_pixels(state, shot.size());
}
BENCHMARK(BM_GrabToImage)->Unit(benchmark::kMillisecond);

// One step of a scrolling capture's grab: the desktop through the capture backend and a
// 1920 x 1000 region copied out of it (the stitcher keeps each frame past the next grab).
void BM_ScrollRegionGrab(benchmark::State& state) {
    if (!real_screen(state))
        return;
    const QRect region(0, 40, 1920, 1000);
    for (auto _ : state) {
        const DesktopGrab grab = grab_desktop();
        if (!grab.ok() || !grab.image.rect().contains(region)) {
            state.SkipWithError("no grab holding a 1920 x 1000 region");
            return;
        }
        const QImage frame = grab.image.copy(region);
        benchmark::DoNotOptimize(frame.constBits());
    }
    set_pixels(state, region.size());
}
BENCHMARK(BM_ScrollRegionGrab)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the overlays (one window per screen) on a fresh grab.
void BM_OverlayConstruct(benchmark::State& state) {
    if (!real_screen(state))
        return;
    const QPixmap shot = capture_screen();
    for (auto _ : state) {
        RegionSelector s(shot);
        benchmark::DoNotOptimize(s.overlays().size());
    }
    set_pixels(state, shot.size());
}
BENCHMARK(BM_OverlayConstruct)->Unit(benchmark::kMillisecond);

// Everything from the hotkey to the overlay's first frame: grab, construction, full-screen
// show and the first paint, until the window is exposed.
void BM_GrabToOverlayShown(benchmark::State& state) {
    if (!real_screen(state))
        return;
    for (auto _ : state) {
        RegionSelector s(capture_screen());
        s.show();
        const auto exposed = [&s] {
            for (QWidget* overlay : s.overlays())
                if (!(overlay->windowHandle() && overlay->windowHandle()->isExposed()))
                    return false;
            return true;
        };
        while (!exposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (QWidget* overlay : s.overlays())
            overlay->repaint();
        state.PauseTiming();
        s.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GrabToOverlayShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two 2560 x 1440 screens, the second at half the ratio (enlarged without smoothing).
void BM_ComposeTwoScreens(benchmark::State& state) {
    const QPixmap a = QPixmap::fromImage(bench::desktop_image(QSize(2560, 1440)));
    const QPixmap b = QPixmap::fromImage(bench::desktop_image(QSize(1280, 720)));
    const QVector<ScreenGrab> screens{{QRect(0, 0, 1280, 720), 2.0, a}, {QRect(1280, 0, 1280, 720), 1.0, b}};
    QSize size;
    for (auto _ : state) {
        const QPixmap out = composite_screens(screens);
        size = out.size();
        benchmark::DoNotOptimize(out.cacheKey());
    }
    set_pixels(state, size);
}
BENCHMARK(BM_ComposeTwoScreens)->Unit(benchmark::kMillisecond);

// The overlay's dimmed picture, 5120 x 2880: a copy with the painter's translucent fill over it.
void BM_DimPainter(benchmark::State& state) {
    const QPixmap display = QPixmap::fromImage(bench::desktop_image(QSize(5120, 2880)));
    for (auto _ : state) {
        QPixmap out = display.copy();
        QPainter p(&out);
        p.fillRect(out.rect(), QColor(0, 0, 0, 100));
        p.end();
        benchmark::DoNotOptimize(out.cacheKey());
    }
}
BENCHMARK(BM_DimPainter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return folvane::bench::run_qt_benchmarks(argc, argv, folvane::bench::Platform::DisplayIfSet);
}
