// The main() of every benchmark that needs a QApplication: offscreen unless QT_QPA_PLATFORM says
// otherwise, or on the X display when the benchmark grabs real screens and DISPLAY is set.
#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

namespace folvane::bench {

enum class Platform { Offscreen, DisplayIfSet };

inline int run_qt_benchmarks(int argc, char** argv, Platform platform = Platform::Offscreen) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const bool x11 = platform == Platform::DisplayIfSet && !qEnvironmentVariableIsEmpty("DISPLAY");
        qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace folvane::bench
