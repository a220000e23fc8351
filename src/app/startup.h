#pragma once
// The program's start-up, in order:
//   prepare_process(): the log folder and file, missing standard streams reopened on the log,
//     the crash dump, SIGINT ignored, the log sink, the failure hooks.  No Qt objects yet.
//   run_application(): the SIGTERM handler, the Application, the controller, the event loop.

namespace folvane {

// Returns false, after a report on standard error, when the log folder cannot be created.
bool prepare_process();

// Runs the program until it quits; returns the process's exit status (the event loop's, 0 after
// a normal quit, or 1 when start-up fails before the loop runs).
int run_application(int argc, char** argv);

// Runs `body` as start-up code: a failure escaping it goes to _exception_hook and gives 1.
template <class F>
int run_startup(F&& body) noexcept;

}  // namespace folvane

#include "app/failure_hooks.h"

template <class F>
int folvane::run_startup(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        _exception_hook(std::current_exception());
        return 1;
    }
}
