// Hit testing and undo snapshots on a busy canvas: 1,000 annotations, a tenth of them freehand
// strokes of 2,000 points that wander over the whole screenshot.

#include "canvas/canvas.h"
#include "common/canvas_setup.h"

#include "qt_bench_main.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <cstdint>
#include <memory>

using namespace folvane;

namespace {

constexpr int kWidth = 2560, kHeight = 1440;

// A small deterministic generator, so every run measures the same canvas.
struct Lcg {
    std::uint64_t s = 0x9e3779b97f4a7c15ULL;
    double next(double lo, double hi) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * double(s >> 11) / double(1ULL << 53);
    }
};

QList<Annotation> busy_canvas(int count, int stroke_points) {
    Lcg rng;
    const QList<Tool> cycle{Tool::Arrow,  Tool::Rect, Tool::Ellipse, Tool::Line,    Tool::Text,
                            Tool::Number, Tool::Blur, Tool::Marker,  Tool::TextBold};
    QList<Annotation> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int width = kWidthPresets[i % 5];
        if (i % 10 == 0) {
            // A freehand stroke: a random walk over the whole image.
            QList<QPointF> pts;
            pts.reserve(stroke_points);
            QPointF p(rng.next(0, kWidth), rng.next(0, kHeight));
            for (int k = 0; k < stroke_points; ++k) {
                p += QPointF(rng.next(-12, 12), rng.next(-12, 12));
                p = QPointF(std::clamp(p.x(), 0.0, double(kWidth)), std::clamp(p.y(), 0.0, double(kHeight)));
                pts.append(p);
            }
            out.append(Annotation(Tool::Pen, kDefaultColor, width, pts));
            continue;
        }
        const Tool tool = cycle[i % cycle.size()];
        const QPointF a(rng.next(0, kWidth), rng.next(0, kHeight));
        const QPointF b = a + QPointF(rng.next(-200, 200), rng.next(-200, 200));
        if (tool == Tool::Number)
            out.append(Annotation(tool, kDefaultColor, width, {a}, {}, 24, i));
        else if (is_text_tool(tool))
            out.append(Annotation(tool, kDefaultColor, width, {a}, QStringLiteral("Note %1\nsecond line").arg(i),
                                  text_size_for_width(width)));
        else if (tool == Tool::Marker)
            out.append(Annotation(tool, kDefaultColor, width, {a, a, b, b + QPointF(30, 5)}));
        else
            out.append(Annotation(tool, kDefaultColor, width, {a, b}));
    }
    return out;
}

std::unique_ptr<AnnotationCanvas> make_busy_canvas() {
    QPixmap shot(kWidth, kHeight);
    shot.fill(Qt::darkGray);
    auto c = std::make_unique<AnnotationCanvas>(shot, 1.0);
    set_annotations(canvas_of(c), busy_canvas(1000, 2000));
    return c;
}

qsizetype total_points(const QList<Annotation>& list) {
    qsizetype n = 0;
    for (const Annotation& a : list)
        n += a.points.size();
    return n;
}

// The pointer over varied places of the image: mostly misses, so the whole list is walked,
// and most probes lie inside the strokes' bounds, so every segment of those strokes is tested.
void BM_HitTest(benchmark::State& state) {
    auto c = make_busy_canvas();
    c->set_zoom(state.range(0) / 100.0);
    Lcg rng;
    QList<QPointF> probes;
    for (int i = 0; i < 64; ++i)
        probes.append(QPointF(rng.next(0, kWidth), rng.next(0, kHeight)));
    int k = 0, hits = 0;
    for (auto _ : state) {
        const int idx = hit_test(canvas_of(c).annotations(), probes[k++ & 63], canvas_of(c).zoom());
        hits += idx >= 0;
        benchmark::DoNotOptimize(idx);
    }
    state.counters["hit_ratio"] = double(hits) / double(state.iterations());
    state.counters["points"] = double(total_points(c->annotations()));
}
BENCHMARK(BM_HitTest)->Arg(100)->Arg(25)->Unit(benchmark::kMicrosecond);

// A point that hits nothing: the worst case, every annotation and every stroke segment.
void BM_HitTestMiss(benchmark::State& state) {
    auto c = make_busy_canvas();
    // Remove everything that covers the probe so the walk goes to the bottom of the list.
    const QPointF probe(1280, 720);
    QList<Annotation> rest = c->annotations();
    rest.removeIf([&](const Annotation& a) { return annotation_contains(a, probe, c->zoom()); });
    set_annotations(*c, rest);
    for (auto _ : state)
        benchmark::DoNotOptimize(hit_test(canvas_of(c).annotations(), probe, canvas_of(c).zoom()));
    state.counters["annotations"] = double(c->annotations().size());
}
BENCHMARK(BM_HitTestMiss)->Unit(benchmark::kMicrosecond);

// The hover cursor on an idle move: one handle test and one hit test.
void BM_HoverCursor(benchmark::State& state) {
    auto c = make_busy_canvas();
    c->select(5);
    Lcg rng;
    for (auto _ : state)
        c->controller().move(QPointF(rng.next(0, kWidth), rng.next(0, kHeight)), {});
}
BENCHMARK(BM_HoverCursor)->Unit(benchmark::kMicrosecond);

// One undo snapshot as the canvas takes it: the list shares its storage copy-on-write.
void BM_Snapshot(benchmark::State& state) {
    auto c = make_busy_canvas();
    for (auto _ : state) {
        CanvasSnapshot s = canvas_of(c).document().snapshot();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Snapshot);

// One whole undo step with its edit: the snapshot, then a nudge of one small annotation, which
// makes the live list detach (1,000 records copied, each stroke's points still shared).
void BM_UndoStepWithEdit(benchmark::State& state) {
    auto c = make_busy_canvas();
    c->select(1);
    for (auto _ : state) {
        c->nudge_selected(1, 0);  // save_undo + the edit
        if (c->document().undo_stack().size() >= AnnotationCanvas::kUndoLimit) {
            set_annotations(*c, c->annotations());  // no history
            c->select(1);
        }
    }
    state.counters["points"] = double(total_points(c->annotations()));
}
BENCHMARK(BM_UndoStepWithEdit)->Unit(benchmark::kMicrosecond);

// A full undo history: 50 undo steps (each a nudge of one small annotation) on the busy canvas,
// with the heap growth while the history is held.  Strokes keep sharing their points with the
// snapshots, so the history costs the records, not the 200,000 stroke points 50 times over.
void BM_FiftySnapshots(benchmark::State& state) {
    auto c = make_busy_canvas();
    c->select(1);
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks + m.hblkhd);
    };
    double grown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        set_annotations(*c, c->annotations());  // no history
        c->select(1);
        const double before = heap();
        state.ResumeTiming();
        for (int i = 0; i < AnnotationCanvas::kUndoLimit; ++i)
            c->nudge_selected(1, 0);
        grown = heap() - before;
    }
    state.counters["heap_MB"] = grown / 1e6;
    state.counters["deep_MB"] =
        double(AnnotationCanvas::kUndoLimit) * double(total_points(c->annotations())) * sizeof(QPointF) / 1e6;
}
BENCHMARK(BM_FiftySnapshots)->Unit(benchmark::kMillisecond);

// For comparison: a snapshot that copies every point of every annotation (no sharing).
void BM_DeepSnapshot(benchmark::State& state) {
    auto c = make_busy_canvas();
    for (auto _ : state) {
        QList<Annotation> copy;
        copy.reserve(c->annotations().size());
        for (const Annotation& a : std::as_const(canvas_of(c).annotations())) {
            Annotation b = a;
            b.points = QList<QPointF>(a.points.cbegin(), a.points.cend());
            copy.append(std::move(b));
        }
        benchmark::DoNotOptimize(copy);
    }
    state.counters["bytes"] = double(total_points(c->annotations()) * qsizetype(sizeof(QPointF)));
}
BENCHMARK(BM_DeepSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return folvane::bench::run_qt_benchmarks(argc, argv); }
