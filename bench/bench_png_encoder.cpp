// Folvane's PNG encoder against Qt's PNG writer on a busy desktop picture, at 1920 x 1080 and
// 5120 x 2880: time per encoding and file size.
//
// - EncodePng: encode_png() into a new QByteArray, the thread's buffers warm (every save after
//   the first in a worker thread).
// - EncodePngFirstUse: the same with the thread's buffers freed before each encoding, so every
//   page of them is touched afresh (the first save in a thread).
// - WritePngToNull: write_png() to /dev/null, which needs no new memory at all.
// - QtSave: QImage::save to a QBuffer; quality -1 is libpng's default level, 85 is zlib level 1.
// The "premultiplied" picture is the same desktop as opaque ARGB32_Premultiplied, the format
// an annotated screenshot comes out of the painter in.
#include "output/png_encoder.h"

#include "desktop_image.h"
#include "qt_bench_main.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <benchmark/benchmark.h>

using namespace folvane;

namespace {

enum Picture { kHd, kFiveK, kFiveKPremultiplied };

const QImage& picture(int which) {
    static const QImage hd = bench::desktop_image(QSize(1920, 1080));
    static const QImage five_k = bench::desktop_image(QSize(5120, 2880));
    static const QImage five_k_premultiplied = five_k.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    switch (which) {
    case kHd:
        return hd;
    case kFiveK:
        return five_k;
    default:
        return five_k_premultiplied;
    }
}

void report_size(benchmark::State& state, qsizetype size) { state.counters["bytes"] = double(size); }

void BM_EncodePng(benchmark::State& state) {
    const QImage& image = picture(int(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray png = encode_png(image);
        size = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    report_size(state, size);
}
BENCHMARK(BM_EncodePng)
    ->Arg(kHd)
    ->Arg(kFiveK)
    ->Arg(kFiveKPremultiplied)
    ->ArgName("picture")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_EncodePngFirstUse(benchmark::State& state) {
    const QImage& image = picture(int(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        release_png_encoder_memory();
        state.ResumeTiming();
        const QByteArray png = encode_png(image);
        size = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    report_size(state, size);
}
BENCHMARK(BM_EncodePngFirstUse)->Arg(kHd)->Arg(kFiveK)->ArgName("picture")->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_WritePngToNull(benchmark::State& state) {
    const QImage& image = picture(int(state.range(0)));
    QFile null(QStringLiteral("/dev/null"));
    if (!null.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        if (!write_png(image, null))
            state.SkipWithError("write_png failed");
    }
}
BENCHMARK(BM_WritePngToNull)->Arg(kHd)->Arg(kFiveK)->ArgName("picture")->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_QtSave(benchmark::State& state) {
    const QImage& image = picture(int(state.range(0)));
    const int quality = int(state.range(1));
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(quality);
        if (!writer.write(image))
            state.SkipWithError("QImageWriter failed");
        size = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    report_size(state, size);
}
BENCHMARK(BM_QtSave)
    ->ArgsProduct({{kHd, kFiveK}, {-1, 85}})
    ->ArgNames({"picture", "quality"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return folvane::bench::run_qt_benchmarks(argc, argv); }
