// The region selector on large desktops, offscreen: building the overlay (scaled and dimmed
// pictures) and one drag step (a mouse move and the repaint it causes, flushed to the window).
//
// "partial" is the overlay as it is: a move repaints only what differs between the old and the
// new selection.  "full" repaints the whole overlay after the same move, as it did before.
//
// Each desktop needs its own offscreen screens, which are fixed when the application starts,
// so every desktop runs in a child process of its own.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "capture/capture.h"
#include "capture/region_selector.h"

using namespace folvane;

namespace {

struct Desktop {
    const char* name;
    const char* screens;  // offscreen screens, native pixels
    QSize image;          // the screenshot
};

const Desktop kDesktops[] = {
    {"5120x2880_ratio2",
     R"({"screens": [{"name": "a", "x": 0, "y": 0, "width": 5120, "height": 2880, "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1}]})",
     QSize(5120, 2880)},
    {"2x3840x2160_ratio1",
     R"({"screens": [{"name": "a", "x": 0, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                     {"name": "b", "x": 3840, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})",
     QSize(7680, 2160)},
    {"2x3840x2160_ratio2",
     R"({"screens": [{"name": "a", "x": 0, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1},
                     {"name": "b", "x": 1920, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1}]})",
     QSize(7680, 2160)},
};

// A screenshot with some structure, so scaling and copying do real work.
QPixmap screenshot(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 7, y * 3, (x ^ y) & 0xff);
    }
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(1.0);
    return pm;
}

void send_mouse(QWidget* w, QEvent::Type type, QPoint pos) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Counts the painted area, to show what each repaint covers.
class PaintCounter : public QObject {
public:
    double pixels = 0;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
                pixels += double(r.width()) * r.height();
        }
        return false;
    }
};

void construct(benchmark::State& state, QSize image) {
    const QPixmap shot = screenshot(image);
    for (auto _ : state) {
        RegionSelector s(shot);
        benchmark::DoNotOptimize(s.overlays().size());
    }
}

// One drag step on a large selection: the corner moves by a few units, as in a real drag.
void drag_step(benchmark::State& state, QSize image, bool full) {
    RegionSelector s(screenshot(image));
    s.show();
    // The drag runs on the first screen's overlay.
    QWidget* w = s.overlays().value(0);
    for (int i = 0; i < 100 && w && !(w->windowHandle() && w->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    if (!w || !w->windowHandle() || !w->windowHandle()->isExposed()) {
        state.SkipWithError("overlay not exposed");
        return;
    }
    const QSize size = w->size();
    const QPoint corner(size.width() * 3 / 4, size.height() * 3 / 4);
    send_mouse(w, QEvent::MouseButtonPress, QPoint(size.width() / 4, size.height() / 4));
    send_mouse(w, QEvent::MouseMove, corner);
    QCoreApplication::processEvents();

    PaintCounter counter;
    w->installEventFilter(&counter);
    bool out = false;
    for (auto _ : state) {
        out = !out;
        send_mouse(w, QEvent::MouseMove, corner + (out ? QPoint(7, 5) : QPoint(0, 0)));
        if (full)
            w->update();
        QCoreApplication::processEvents();
    }
    w->removeEventFilter(&counter);
    state.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
    state.counters["logical_px"] = benchmark::Counter(counter.pixels, benchmark::Counter::kAvgIterations);
    send_mouse(w, QEvent::MouseButtonRelease, corner);
}

int run_desktop(int argc, char** argv, const Desktop& d) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) || f.write(d.screens) < 0)
        return 1;
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QRect g = virtual_desktop_geometry();
    std::fprintf(stderr, "== %s: desktop %dx%d logical, ratio %g, screenshot %dx%d\n", d.name, g.width(), g.height(),
                 app.devicePixelRatio(), d.image.width(), d.image.height());

    const std::string name = d.name;
    benchmark::RegisterBenchmark(("construct/" + name).c_str(), construct, d.image)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("drag_repaint_full/" + name).c_str(), drag_step, d.image, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("drag_repaint_partial/" + name).c_str(), drag_step, d.image, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    for (const Desktop& d : kDesktops) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0)
            return 1;
        if (pid == 0)
            std::exit(run_desktop(argc, argv, d));
        int child = 0;
        if (waitpid(pid, &child, 0) < 0 || !WIFEXITED(child) || WEXITSTATUS(child) != 0)
            status = 1;
    }
    return status;
}
