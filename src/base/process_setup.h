#pragma once
// What every run of the program does first, the tray program and a command alike, before any
// Qt object exists: the log folder and file, missing standard streams reopened on the log, the
// crash dump, SIGINT ignored, the log sink, the failure hooks.

#include "base/failure_hooks.h"

namespace folvane {

// Returns false, after a report on standard error, when the log folder cannot be created.
bool prepare_process();

// Runs `body` as start-up code: a failure escaping it goes to exception_hook and gives 1.
template <class F>
int run_startup(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        exception_hook(std::current_exception());
        return 1;
    }
}

}  // namespace folvane
