// Painting cost of a busy canvas: a full paint event, the small repaint of one pen-drag step,
// and flattening plus PNG encoding of a 5K screenshot; how long an upload or a save of a 5K
// capture blocks the GUI thread.
#include "canvas/canvas.h"
#include "common/canvas_setup.h"
#include "common/editor_parts.h"
#include "editor/editor_window.h"
#include "output/export_thread.h"

#include "qt_bench_main.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace folvane;

namespace {

QPixmap noisy_shot(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x / 4) % 256, (y / 3) % 256, int(rng.bounded(64)) + 96);
    }
    return QPixmap::fromImage(img);
}

QList<QPointF> stroke(QRandomGenerator& rng, QPointF start, int n, QSize bounds) {
    QList<QPointF> pts;
    pts.reserve(n);
    QPointF p = start;
    double angle = rng.bounded(6.28);
    for (int i = 0; i < n; ++i) {
        angle += rng.bounded(0.4) - 0.2;
        p += QPointF(std::cos(angle), std::sin(angle)) * 1.5;
        p.setX(std::clamp(p.x(), 0.0, double(bounds.width())));
        p.setY(std::clamp(p.y(), 0.0, double(bounds.height())));
        pts.append(p);
    }
    return pts;
}

// `count` annotations of every kind spread over the image: `blurs` blurs of about 200 x 150,
// `strokes` freehand and highlighter strokes of 2,000 points, the rest shapes, texts and badges.
QList<Annotation> mixed(QSize size, int count, int blurs, int strokes) {
    QRandomGenerator rng(11);
    const QList<QColor> colours{QColor(255, 59, 48), QColor(0, 122, 255), QColor(52, 199, 89), QColor(255, 204, 0)};
    auto pt = [&] { return QPointF(rng.bounded(size.width()), rng.bounded(size.height())); };
    QList<Annotation> out;
    for (int i = 0; i < count; ++i) {
        const QColor c = colours[i % colours.size()];
        const int w = kWidthPresets[i % kWidthPresets.size()];
        const QPointF a = pt();
        const QPointF b = a + QPointF(rng.bounded(300) - 150, rng.bounded(200) - 100);
        if (i < blurs) {
            out << Annotation(Tool::Blur, c, w, {a, a + QPointF(200, 150)});
        } else if (i < blurs + strokes) {
            out << Annotation(i % 3 ? Tool::Pen : Tool::Marker, c, w, stroke(rng, a, 2000, size));
        } else {
            switch (i % 8) {
            case 0:
                out << Annotation(Tool::Arrow, c, w, {a, b});
                break;
            case 1:
                out << Annotation(Tool::Line, c, w, {a, b});
                break;
            case 2:
                out << Annotation(Tool::Rect, c, w, {a, b});
                break;
            case 3:
                out << Annotation(Tool::Rect, c, w, {a, b}, {}, 24, 0, true);
                break;
            case 4:
                out << Annotation(Tool::Ellipse, c, w, {a, b}, {}, 24, 0, i % 16 == 4);
                break;
            case 5:
                out << Annotation(Tool::Text, c, w, {a}, "Look here\nsecond line", text_size_for_width(w));
                break;
            case 6:
                out << Annotation(Tool::TextBold, c, w, {a}, "Important", text_size_for_width(w));
                break;
            default:
                out << Annotation(Tool::Number, c, w, {a}, {}, 24, i);
                break;
            }
        }
    }
    return out;
}

struct BusyCanvas {
    AnnotationCanvas canvas;
    QImage target;
    BusyCanvas() : canvas(noisy_shot(2560, 1440), 1.0), target(2560, 1440, QImage::Format_RGB32) {
        set_annotations(canvas_of(canvas), mixed(canvas.screenshot().size(), 500, 20, 20));
    }
};

BusyCanvas& busy() {
    static BusyCanvas b;
    return b;
}

}  // namespace

// A full paint event of the 2560 x 1440 canvas at zoom 1 with 500 annotations: with the scene
// kept from the paint before (argument 1), as every repaint after an expose, a scroll or a
// drag over unchanged annotations is; and drawing everything (argument 0), as the first paint
// after a zoom does.
static void BM_PaintEventFull(benchmark::State& state) {
    BusyCanvas& b = busy();
    b.canvas.set_scene_cache_enabled(state.range(0) != 0);
    b.canvas.render(&b.target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    for (auto _ : state) {
        b.canvas.render(&b.target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        benchmark::ClobberMemory();
    }
    b.canvas.set_scene_cache_enabled(true);
}
BENCHMARK(BM_PaintEventFull)->ArgName("kept")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Where a full paint's time goes: the same paint as BM_PaintEventFull/kept:0 with only the
// annotations of one kind of the 500 (in the label, with their count).
static void BM_PaintEventFullByKind(benchmark::State& state) {
    static const QList<QList<Tool>> kinds{{Tool::Blur},
                                          {Tool::Pen},
                                          {Tool::Marker},
                                          {Tool::Text, Tool::TextBold},
                                          {Tool::Arrow, Tool::Line, Tool::Rect, Tool::Ellipse},
                                          {Tool::Number}};
    const QList<Tool>& kind = kinds[state.range(0)];
    BusyCanvas& b = busy();
    const QList<Annotation> all = b.canvas.annotations();
    QList<Annotation> some;
    for (const Annotation& a : all)
        if (kind.contains(a.tool))
            some << a;
    set_annotations(canvas_of(b.canvas), some);
    b.canvas.set_scene_cache_enabled(false);
    for (auto _ : state) {
        b.canvas.render(&b.target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        benchmark::ClobberMemory();
    }
    b.canvas.set_scene_cache_enabled(true);
    set_annotations(canvas_of(b.canvas), all);
    QStringList ids;
    for (const Tool tool : kind)
        ids << tool_id(tool);
    state.SetLabel(ids.join(QLatin1Char('+')).toStdString() + " x" + std::to_string(some.size()));
}
BENCHMARK(BM_PaintEventFullByKind)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// A full paint right after one annotation changed (a nudge of a small arrow): only the area
// that annotation covers is drawn again.
static void BM_PaintEventAfterEdit(benchmark::State& state) {
    BusyCanvas& b = busy();
    b.canvas.render(&b.target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    qsizetype arrow = 0;
    while (b.canvas.annotations()[arrow].tool != Tool::Arrow)
        ++arrow;
    int dx = 1;
    for (auto _ : state) {
        QList<QPointF> points = b.canvas.annotations()[arrow].points;
        for (QPointF& p : points)
            p += QPointF(dx, 0);
        b.canvas.document().set_points(int(arrow), points);
        dx = -dx;
        b.canvas.render(&b.target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintEventAfterEdit)->Unit(benchmark::kMillisecond);

// One pen-drag step on the same canvas: the stroke being drawn has 300 points and the repaint
// covers only the rectangle of its newest segment, as the move handler asks.
static void BM_PenDragRepaint(benchmark::State& state) {
    BusyCanvas& b = busy();
    QRandomGenerator rng(3);
    QList<QPointF> pts = stroke(rng, QPointF(1200, 700), 300, b.canvas.screenshot().size());
    // Drawn with the pen through the controller, on an empty list so that the press starts a
    // stroke instead of grabbing an annotation; the list comes back under the stroke.
    const QList<Annotation> all = b.canvas.annotations();
    CanvasController& controller = b.canvas.controller();
    set_annotations(b.canvas, {});
    controller.set_tool(Tool::Pen);
    controller.set_color(QColor(255, 59, 48));
    controller.set_width(6);
    controller.press(pts.first());
    for (qsizetype i = 1; i < pts.size(); ++i)
        controller.move(pts[i], {});
    set_annotations(b.canvas, all);
    const QPointF q = pts[pts.size() - 2], n = pts.last();
    const int pad = int((6 * 4 + 10) * 1.0) + 2;
    const QRect r(QPoint(int(std::min(q.x(), n.x())) - pad, int(std::min(q.y(), n.y())) - pad),
                  QPoint(int(std::max(q.x(), n.x())) + pad, int(std::max(q.y(), n.y())) + pad));
    for (auto _ : state) {
        b.canvas.render(&b.target, r.topLeft(), QRegion(r), QWidget::DrawWindowBackground);
        benchmark::ClobberMemory();
    }
    set_annotations(b.canvas, {});
    controller.release(pts.last());
    set_annotations(b.canvas, all);
    state.counters["region_px"] = double(r.width()) * r.height();
}
BENCHMARK(BM_PenDragRepaint)->Unit(benchmark::kMicrosecond);

// One zoom step (in to 115 %, then out to 100 % on the next iteration) of the 2560 x 1440 canvas
// with 500 annotations, shown whole: from the step to the first frame painted (argument 0),
// which shows the scene of the zoom before scaled, and to the first frame that shows the new
// zoom exactly (argument 1), the event loop turning in between as it does for the user.
static void BM_ZoomStepToFrame(benchmark::State& state) {
    const bool exact = state.range(0) != 0;
    AnnotationCanvas canvas(noisy_shot(2560, 1440), 1.0);
    set_annotations(canvas, mixed(canvas.screenshot().size(), 500, 20, 20));
    canvas.show();
    const auto settle = [&] {
        QElapsedTimer limit;
        limit.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (canvas.redraw_pending() && limit.elapsed() < 30'000);
        canvas.repaint();
    };
    settle();
    bool in = true;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        canvas.set_zoom(in ? 1.15 : 1.0);
        canvas.repaint();
        if (exact)
            settle();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!exact)
            settle();
        in = !in;
    }
    state.counters["canvas_Mpx"] = double(canvas.width()) * canvas.height() / 1e6;
}
BENCHMARK(BM_ZoomStepToFrame)
    ->ArgName("exact")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Flattening a 5120 x 2880 screenshot with 100 annotations and encoding it as PNG, as an
// upload does.
static void BM_RenderAndEncodePng5K(benchmark::State& state) {
    AnnotationCanvas canvas(noisy_shot(5120, 2880), 0.25);
    set_annotations(canvas_of(canvas), mixed(canvas.screenshot().size(), 100, 4, 4));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray png = canvas.render_to_bytes(QStringLiteral("PNG"));
        bytes = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["png_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_RenderAndEncodePng5K)->Unit(benchmark::kMillisecond)->Iterations(3);

// render_pixmap alone on the same 5K canvas, to separate drawing from encoding.
static void BM_Render5K(benchmark::State& state) {
    AnnotationCanvas canvas(noisy_shot(5120, 2880), 0.25);
    set_annotations(canvas_of(canvas), mixed(canvas.screenshot().size(), 100, 4, 4));
    for (auto _ : state) {
        const QPixmap flat = QPixmap::fromImage(flat_image(canvas_of(canvas)));
        benchmark::DoNotOptimize(flat.cacheKey());
    }
}
BENCHMARK(BM_Render5K)->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {

// Runs `start` from the event loop, then keeps the loop turning until `done()`, with a timer
// that ticks every millisecond.  Returns the longest time the loop was kept from ticking, in
// seconds: the longest freeze a user would have seen, `start` itself included.
template <class Start, class Done>
double longest_stall(Start&& start, Done&& done) {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        start();
        last = clock.nsecsElapsed();
        worst = last;
        ticker.start(1);
    });
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    ticker.stop();
    const qint64 now = clock.nsecsElapsed();
    worst = std::max(worst, now - last);
    return double(worst) / 1e9;
}

// The 5K capture with 100 annotations in an editor window, and settings of its own: an HTTP
// upload server on a port where nothing listens, so an upload fails at once after its encoding.
struct ExportFixture {
    QTemporaryDir home;
    EditorWindow* window = nullptr;
    ExportFixture() {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        QDir().mkpath(home.filePath(QStringLiteral("data/Folvane")));
        QFile f(home.filePath(QStringLiteral("data/Folvane/settings.json")));
        if (f.open(QIODevice::WriteOnly))
            f.write(R"({"upload_servers": [{"id": "b1", "name": "bench", "type": "http",
                "upload_url": "http://127.0.0.1:9/upload", "response_url_key": "url"}],
                "active_server_id": "b1", "show_notifications": false})");
        f.close();
        window = new EditorWindow(noisy_shot(5120, 2880));
        set_annotations(canvas_of(window->canvas()), mixed(window->canvas()->screenshot().size(), 100, 4, 4));
    }
    ~ExportFixture() { delete window; }
};

// One for the whole run: the settings location is read once per process.
ExportFixture& export_fixture() {
    static auto* f = new ExportFixture;
    return *f;
}

}  // namespace

// The longest freeze of the event loop while an editor window uploads its 5K capture: from the
// snapshot taken on the GUI thread, through the flattening and the PNG encoding on the export
// thread, until the result is back.
static void BM_UploadStall5K(benchmark::State& state) {
    ExportFixture& f = export_fixture();
    for (auto _ : state) {
        int results = 0;
        auto c = QObject::connect(f.window, &EditorWindow::upload_done, [&] { ++results; });
        state.SetIterationTime(longest_stall([&] { f.window->upload(); }, [&] { return results > 0; }));
        QObject::disconnect(c);
    }
}
BENCHMARK(BM_UploadStall5K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same for a save as PNG, from the flattening to the written file (what Save does once its
// file dialog has closed).  Exports run in order, so the save is done when a tiny export asked
// for after it reports back.
static void BM_SaveStall5K(benchmark::State& state) {
    ExportFixture& f = export_fixture();
    const QString path = f.home.filePath(QStringLiteral("shot.png"));
    for (auto _ : state) {
        bool written = false;
        state.SetIterationTime(longest_stall(
            [&] {
                f.window->save_as(path, Settings::object());
                // The result comes through the same queue as the save's own.
                write_image_file_in_background([] { return QImage(1, 1, QImage::Format_RGB32); },
                                               f.home.filePath(QStringLiteral("marker.png")), Settings::object(),
                                               f.window, [&](QObject*, const QString&) { written = true; });
            },
            [&] { return written; }));
    }
}
BENCHMARK(BM_SaveStall5K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {

// An editor window of 1920 x 1080 showing a 5120 x 2880 capture with a few annotations (one
// blur, one stroke, shapes and texts), painted once at `zoom`.
struct ViewFixture {
    EditorWindow window{noisy_shot(5120, 2880)};
    explicit ViewFixture(double zoom) {
        set_annotations(canvas_of(window.canvas()), mixed(window.canvas()->screenshot().size(), 12, 1, 1));
        window.resize(1920, 1080);
        window.show();
        window.canvas()->set_zoom(zoom);
        QCoreApplication::processEvents();
    }
};

}  // namespace

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs `step` and turns the event loop until the counted widget was painted and nothing is left to do: the
// time from the user's input to the new frame.
template <class Step>
void step_until_painted(PaintCounter& counter, Step&& step) {
    const int before = counter.paints;
    step();
    QElapsedTimer limit;
    limit.start();
    while (counter.paints == before && limit.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

}  // namespace

// One zoom step (in, then out again on the next iteration) of the 5K capture around the zoom
// in the argument (percent), from the key press to the new frame painted, as the event loop
// does it.  Wall time: Qt's image drawing spreads over threads of its own.
static void BM_ZoomStep5K(benchmark::State& state) {
    ViewFixture f(state.range(0) / 100.0);
    PaintCounter counter(f.window.canvas());
    bool in = true;
    for (auto _ : state) {
        step_until_painted(counter, [&] {
            if (in)
                f.window.zoom_in();
            else
                f.window.zoom_out();
        });
        in = !in;
    }
    state.counters["canvas_Mpx"] = double(f.window.canvas()->width()) * f.window.canvas()->height() / 1e6;
}
BENCHMARK(BM_ZoomStep5K)->Arg(35)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

// One scroll step of 120 pixels over the 5K capture at the zoom in the argument (percent),
// down the whole picture and back up, until the new frame is painted.
static void BM_ScrollStep5K(benchmark::State& state) {
    ViewFixture f(state.range(0) / 100.0);
    PaintCounter counter(f.window.canvas());
    QScrollBar* bar = scroll_of(&f.window)->verticalScrollBar();
    int step = 120;
    for (auto _ : state) {
        if (bar->value() + step > bar->maximum() || bar->value() + step < bar->minimum())
            step = -step;
        step_until_painted(counter, [&] { bar->setValue(bar->value() + step); });
    }
}
BENCHMARK(BM_ScrollStep5K)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

int main(int argc, char** argv) { return folvane::bench::run_qt_benchmarks(argc, argv); }
