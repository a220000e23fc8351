// The scrolling capture's stitching, per scroll step of a 1920 x 1000 region: hashing the frame's
// rows, finding the offset, the byte check of the overlap and adding the new rows.  The grab of
// the region itself is measured by bench_capture (BM_ScrollRegionGrab) on an X server.
#include "capture/scroll_stitcher.h"

#include "qt_bench_main.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

using namespace folvane;

namespace {

constexpr int kWidth = 1920;
constexpr int kRegion = 1000;
constexpr int kHeader = 64;

// A page of text: lines of dark glyph runs 16 rows high every 24 rows on white, so most rows are
// text and a third are blank (as on a real page, where blank rows repeat).
QImage text_page(int height) {
    QImage img(kWidth, height, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    QRandomGenerator rng(7);
    for (int line = 0; line * 24 + 20 < height; ++line) {
        const int top = line * 24 + 4;
        const int length = int(rng.bounded(kWidth / 3, kWidth - 80));
        for (int y = top; y < top + 16; ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 40; x < 40 + length; ++x)
                if (rng.bounded(3) == 0)
                    row[x] = qRgb(20, 20, 30);
        }
    }
    return img;
}

// The region with the page scrolled to `top` under a sticky header.
QImage region(const QImage& page, int top) {
    QImage f = page.copy(0, top - kHeader, kWidth, kRegion);
    for (int y = 0; y < kHeader; ++y) {
        auto* row = reinterpret_cast<QRgb*>(f.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = qRgb(40, 60 + y, 120 + x % 100);
    }
    return f;
}

std::vector<QImage> frames(int step, int count) {
    const QImage page = text_page(kHeader + kRegion + step * count);
    std::vector<QImage> out;
    for (int i = 0; i < count; ++i)
        out.push_back(region(page, kHeader + i * step));
    return out;
}

// One add() per iteration, from the third frame on; a new stitcher and its first step (untimed)
// when the frames run out.
void BM_StitchStep(benchmark::State& state) {
    const int step = int(state.range(0));
    const std::vector<QImage> shots = frames(step, 12);
    std::optional<ScrollStitcher> stitcher;
    size_t next = shots.size();
    for (auto _ : state) {
        if (next == shots.size()) {
            state.PauseTiming();
            stitcher.emplace(shots[0]);
            stitcher->add(shots[1]);
            next = 2;
            state.ResumeTiming();
        }
        const StitchResult r = stitcher->add(shots[next++]);
        if (r.step != StitchStep::Appended || r.offset != step) {
            state.SkipWithError("a frame did not stitch");
            return;
        }
    }
    state.counters["Mpx"] = double(kWidth) * kRegion / 1e6;
}
BENCHMARK(BM_StitchStep)->Arg(100)->Arg(400)->Arg(900)->Unit(benchmark::kMillisecond);

// The first step, which also finds the fixed bands and stores the first frame.
void BM_StitchFirstStep(benchmark::State& state) {
    const std::vector<QImage> shots = frames(400, 2);
    for (auto _ : state) {
        ScrollStitcher stitcher(shots[0]);
        const StitchResult r = stitcher.add(shots[1]);
        if (r.step != StitchStep::Appended) {
            state.SkipWithError("the frame did not stitch");
            return;
        }
    }
}
BENCHMARK(BM_StitchFirstStep)->Unit(benchmark::kMillisecond);

// The end of the content: the frame equals the last one.
void BM_StitchSameFrame(benchmark::State& state) {
    const std::vector<QImage> shots = frames(200, 2);
    ScrollStitcher stitcher(shots[0]);
    stitcher.add(shots[1]);
    const QImage again = shots[1].copy();
    for (auto _ : state) {
        const StitchResult r = stitcher.add(again);
        if (r.step != StitchStep::NoChange) {
            state.SkipWithError("the same frame was not seen as such");
            return;
        }
    }
}
BENCHMARK(BM_StitchSameFrame)->Unit(benchmark::kMillisecond);

// The finished picture of a 20,000-row capture, built once at the end.
void BM_StitchedImage20000(benchmark::State& state) {
    constexpr int kStep = 400;
    const QImage page = text_page(kHeader + 20000);
    ScrollStitcher stitcher(region(page, kHeader));
    for (int top = kHeader + kStep; top + kRegion - kHeader <= page.height(); top += kStep)
        stitcher.add(region(page, top));
    for (auto _ : state) {
        const QImage out = stitcher.image();
        benchmark::DoNotOptimize(out.constBits());
    }
    state.counters["rows"] = stitcher.height();
}
BENCHMARK(BM_StitchedImage20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return folvane::bench::run_qt_benchmarks(argc, argv); }
