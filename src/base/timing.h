#pragma once
// Timestamps for finding where a capture's time goes: the command line's start, the hand-over to
// the running tray program, the grab, the overlay's show and its first frames.  Off unless the
// category "folvane.timing" is enabled for debug (QT_LOGGING_RULES="folvane.timing.debug=true");
// then each mark is one line on standard error, "folvane.timing: <ms> <pid> <what>", <ms> being
// CLOCK_MONOTONIC in milliseconds (the clock of Python's time.monotonic()), so that the lines of
// several processes line up.  Marks bypass the log file, which keeps warnings only.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTiming)  // "folvane.timing"

namespace folvane {

// CLOCK_MONOTONIC in milliseconds.
double monotonic_ms();

// Writes one mark when the category is on; `what` names the step.
void timing_mark(const char* what);
// The same with a time taken earlier (e.g. before the category could be read).
void timing_mark_at(double ms, const char* what);

// main()'s first step notes the time; the first mark after the Qt application exists reports
// it as "main".
void note_main_entered();
void mark_main_entered();

}  // namespace folvane
