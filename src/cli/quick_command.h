#pragma once
// The commands that only hand a request to the running tray program, carried out with no more
// than a QCoreApplication and the single-instance socket: no GUI application, no display
// connection, no platform plugin, no fonts, and (in the launcher, src/main.cpp) none of the GUI,
// upload or OCR libraries loaded.  `region`, `fullscreen`, `window`, `upload-region`,
// `last-region`, `capture -o` and `edit` when a tray program runs and takes them; --help and
// --version.
// Everything else, and these when no tray program takes them, is the whole program's
// (run_command(), run_application()), which then does all it did before: start a tray program,
// capture alone, report the error.

#include "cli/command_line.h"

#include <optional>

namespace folvane {

// The exit status when `command` was carried out (or failed in a way the whole program would
// report the same); nothing when the whole program must carry it out.  Prints what the whole
// program would print.  Runs before prepare_process(), which it calls itself when it goes on.
std::optional<int> run_quick_command(const CliCommand& command, int argc, char** argv);

}  // namespace folvane
