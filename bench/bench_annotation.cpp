#include "canvas/annotation.h"

#include <benchmark/benchmark.h>

using namespace folvane;

// Copying a long freehand stroke: what every undo snapshot pays per annotation.
static void BM_CopyLongStroke(benchmark::State& state) {
    QList<QPointF> pts;
    for (int i = 0; i < state.range(0); ++i)
        pts.append(QPointF(i, i % 17));
    Annotation a(Tool::Pen, kDefaultColor, 6, pts);
    for (auto _ : state) {
        Annotation b = a;
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_CopyLongStroke)->Arg(2000);

BENCHMARK_MAIN();
