#include "base/timing.h"

#include <cstdio>
#include <ctime>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcTiming, "folvane.timing", QtWarningMsg)

namespace folvane {

double monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void timing_mark_at(double ms, const char* what) {
    if (!lcTiming().isDebugEnabled())
        return;
    std::fprintf(stderr, "folvane.timing: %.2f %d %s\n", ms, int(getpid()), what);
    std::fflush(stderr);
}

namespace {
double main_entered_ms = 0;
}  // namespace

void note_main_entered() { main_entered_ms = monotonic_ms(); }

void mark_main_entered() {
    if (main_entered_ms > 0)
        timing_mark_at(main_entered_ms, "main");
}

void timing_mark(const char* what) {
    if (lcTiming().isDebugEnabled())
        timing_mark_at(monotonic_ms(), what);
}

}  // namespace folvane
