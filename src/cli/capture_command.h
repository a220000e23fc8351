#pragma once
// `folvane capture [--region X,Y,W,H] -o FILE`: one desktop grab, no window, written to a file.

#include "cli/command_line.h"

#include <QRect>
#include <QSize>
#include <QString>

namespace folvane {

// Why `region` cannot be cut out of an image of `image` pixels, or "" when it lies inside.
QString region_error(const QRect& region, const QSize& image);

// Runs the command inside a GUI application of its own; returns the exit status.
int run_capture_command(const CliCommand& command, int& argc, char** argv);

}  // namespace folvane
