// What keeping the annotations editable costs a saved PNG: the file with and without the
// annotation chunks, for an annotated busy desktop at 1920 x 1080 and 5120 x 2880.
//
// - SavePlain: flatten and encode, as Save does with "editable_png" off.
// - SaveEditable: the same plus the annotation chunks (base picture flattened and encoded too).
// Counters: plain_bytes and editable_bytes, the two file sizes, and extra_percent.
#include "editor/editable_png.h"
#include "output/png_encoder.h"

#include "desktop_image.h"
#include "qt_bench_main.h"

#include <benchmark/benchmark.h>

using namespace folvane;

namespace {

// A desktop with what a user typically adds: arrows, a box, a highlighter stroke, text, two
// badges and a blurred area, placed in proportion to the picture.
ExportScene annotated_scene(QSize size) {
    const double s = size.width() / 1920.0;
    auto at = [s](double x, double y) { return QPointF(x * s, y * s); };
    QList<QPointF> stroke;
    for (int i = 0; i < 120; ++i)
        stroke << at(300 + i * 4, 700 + 6 * std::sin(i / 6.0));
    const QList<Annotation> annotations{
        Annotation(Tool::Blur, Qt::red, 6, {at(1200, 150), at(1600, 260)}),
        Annotation(Tool::Arrow, Qt::red, 6, {at(200, 200), at(520, 420)}),
        Annotation(Tool::Arrow, Qt::red, 6, {at(1500, 900), at(1250, 640)}),
        Annotation(Tool::Rect, Qt::red, 4, {at(600, 380), at(1100, 620)}),
        Annotation(Tool::Marker, QColor(255, 235, 0), 9, stroke),
        Annotation(Tool::Text, Qt::red, 6, {at(620, 360)}, QStringLiteral("This button does nothing"), int(30 * s)),
        Annotation(Tool::Number, Qt::red, 4, {at(180, 180)}, {}, 24, 1),
        Annotation(Tool::Number, Qt::red, 4, {at(1520, 920)}, {}, 24, 2),
    };
    return ExportScene{bench::desktop_image(size), annotations, {}, 3};
}

const ExportScene& scene(int which) {
    static const ExportScene hd = annotated_scene(QSize(1920, 1080));
    static const ExportScene five_k = annotated_scene(QSize(5120, 2880));
    return which == 0 ? hd : five_k;
}

void BM_SavePlain(benchmark::State& state) {
    const ExportScene& s = scene(int(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray png = encode_png(flatten(s));
        size = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["plain_bytes"] = double(size);
}
BENCHMARK(BM_SavePlain)->Arg(0)->Arg(1)->ArgName("5k")->Unit(benchmark::kMillisecond);

void BM_SaveEditable(benchmark::State& state) {
    const ExportScene& s = scene(int(state.range(0)));
    const qsizetype plain = encode_png(flatten(s)).size();
    qsizetype size = 0;
    for (auto _ : state) {
        const QImage picture = flatten(s);
        const QByteArray png = encode_png(picture, editable_png_chunks(s, picture));
        size = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["plain_bytes"] = double(plain);
    state.counters["editable_bytes"] = double(size);
    state.counters["extra_percent"] = 100.0 * double(size - plain) / double(plain);
}
BENCHMARK(BM_SaveEditable)->Arg(0)->Arg(1)->ArgName("5k")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return folvane::bench::run_qt_benchmarks(argc, argv); }
