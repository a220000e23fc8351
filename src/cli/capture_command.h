#pragma once
// `folvane capture [--region X,Y,W,H] -o FILE`: one desktop grab, no window, written to a file,
// by the running tray program when there is one (its grab is warm), else by this process.

#include "cli/command_line.h"

#include <QRect>
#include <QSize>
#include <QString>

namespace folvane {

// Runs the command inside a GUI application of its own; returns the exit status.
int run_capture_command(const CliCommand& command, int& argc, char** argv);

}  // namespace folvane
