// The desktop grab on a wlroots compositor: wlroots screencopy against the Screenshot portal, warm
// (the backend has grabbed once), on the same desktop.  Runs inside harness/wayland-session
// (scripts/run-bench starts it with one 1920x1080 output, then with 1920x1080 and 1280x720 at
// scale 2); each output shows a picture of distinct pixels first, so that the portal's PNG costs
// what a busy desktop costs.  Medians of five repetitions.
#include "capture/capture_backend_portal.h"
#ifdef FOLVANE_CAPTURE_WLR
#include "capture/capture_backend_wlr.h"
#endif

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace folvane;

namespace {

void count_pixels(benchmark::State& state, QSize size) {
    state.counters["Mpx"] = double(size.width()) * size.height() / 1e6;
    state.SetLabel(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
}

template <typename Backend>
void grab_warm(benchmark::State& state, bool keep) {
    Backend backend;
    DesktopGrab grab = backend.grab();
    if (!grab.ok()) {
        state.SkipWithError(qPrintable(grab.error));
        return;
    }
    const QSize size = grab.image.size();
    for (auto _ : state) {
        grab = backend.grab();
        if (!grab.ok()) {
            state.SkipWithError(qPrintable(grab.error));
            return;
        }
        if (keep) {
            const QImage owned = grab.owned_image();
            benchmark::DoNotOptimize(owned.constBits());
        }
        benchmark::DoNotOptimize(grab.image.constBits());
    }
    count_pixels(state, size);
}

#ifdef FOLVANE_CAPTURE_WLR
// The grab as the capture request runs it.
void BM_WlrScreencopyGrab(benchmark::State& state) { grab_warm<WlrScreencopyBackend>(state, false); }
BENCHMARK(BM_WlrScreencopyGrab)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// The same and a copy that outlives the next grab, for a caller that keeps the picture.
void BM_WlrScreencopyGrabOwned(benchmark::State& state) { grab_warm<WlrScreencopyBackend>(state, true); }
BENCHMARK(BM_WlrScreencopyGrabOwned)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();
#endif

// The portal's grab: request, the portal's PNG, decoding it.
void BM_PortalGrab(benchmark::State& state) { grab_warm<PortalCaptureBackend>(state, false); }
BENCHMARK(BM_PortalGrab)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Puts a picture of distinct pixels on every output as its background and waits until sway runs
// the backgrounds (swaybg draws a moment later; the warm-up grab of each benchmark covers that).
void show_busy_pictures(const QTemporaryDir& dir) {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("-t"), QStringLiteral("get_outputs"), QStringLiteral("-p")});
    if (!swaymsg.waitForFinished(20000))
        return;
    int index = 0;
    for (const QByteArray& line : swaymsg.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("Output "))
            continue;
        const QString name = QString::fromUtf8(line.split(' ').value(1));
        QImage picture(2560, 1440, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* pixels = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                pixels[x] = qRgb(x * 7 + index * 50, y * 3 + x / 5, (x ^ y) & 0xff);
        }
        const QString file = dir.filePath(QStringLiteral("%1.png").arg(index++));
        picture.save(file);
        QProcess::execute(QStringLiteral("swaymsg"),
                          {QStringLiteral("output"), name, QStringLiteral("bg"), file, QStringLiteral("fill")});
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    show_busy_pictures(dir);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
