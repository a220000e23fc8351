// PNG encoding of a flattened screenshot, as uploads and saves do it: time and size at
// Qt's default and at lower zlib levels.  Qt's PNG writer takes the level through the image
// writer's quality: level = (100 - quality) * 9 / 91, and quality -1 leaves libpng's default.
//
// Each case reports the size in MB and relative to the default encoding of the same picture
// (size_vs_default), so the fastest level whose file is at most 10 % larger can be read off.
#include "canvas/canvas.h"
#include "common/canvas_setup.h"
#include "desktop_image.h"

#include "qt_bench_main.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <map>

using namespace folvane;

namespace {

const QImage& picture(int which) {
    static const QImage hd = bench::desktop_image(QSize(1920, 1080));
    static const QImage five_k = bench::desktop_image(QSize(5120, 2880));
    return which == 0 ? hd : five_k;
}

QByteArray encode(const QImage& img, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(quality);
    writer.write(img);
    return bytes;
}

qsizetype default_size(int which) {
    static std::map<int, qsizetype> sizes;
    auto it = sizes.find(which);
    if (it == sizes.end())
        it = sizes.emplace(which, encode(picture(which), -1).size()).first;
    return it->second;
}

// Args: picture (0: 1920 x 1080, 1: 5120 x 2880), quality (-1: Qt's default).
void BM_EncodePng(benchmark::State& state) {
    const QImage& img = picture(int(state.range(0)));
    const int quality = int(state.range(1));
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray png = encode(img, quality);
        size = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["zlib_level"] = quality < 0 ? -1 : (100 - quality) * 9 / 91;
    state.counters["size_MB"] = double(size) / 1e6;
    state.counters["size_vs_default"] = double(size) / double(default_size(int(state.range(0))));
}
BENCHMARK(BM_EncodePng)
    ->ArgsProduct({{0, 1}, {-1, 35, 45, 55, 65, 75, 85}})
    ->ArgNames({"picture", "quality"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// The canvas's own encoding path (flatten + Qt's writer) at the default and at zlib level 1
// (writer quality 85).
void BM_CanvasRenderToBytes(benchmark::State& state) {
    AnnotationCanvas canvas(QPixmap::fromImage(picture(int(state.range(0)))), 0.5);
    set_annotations(canvas_of(canvas),
                    {Annotation(Tool::Arrow, kDefaultColor, 6, {QPointF(100, 100), QPointF(600, 400)}),
                     Annotation(Tool::Rect, kDefaultColor, 4, {QPointF(700, 200), QPointF(1200, 600)})});
    const int quality = int(state.range(1));
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray png = canvas.render_to_bytes(QStringLiteral("PNG"), quality);
        size = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["size_MB"] = double(size) / 1e6;
}
BENCHMARK(BM_CanvasRenderToBytes)
    ->ArgsProduct({{0, 1}, {-1, 85}})
    ->ArgNames({"picture", "quality"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) { return folvane::bench::run_qt_benchmarks(argc, argv); }
