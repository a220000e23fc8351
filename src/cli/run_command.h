#pragma once
// Carries out one command of the command line other than starting the tray program (which is
// run_application()).  Runs after prepare_process() (base/process_setup.h); returns the process's exit status.

#include "cli/command_line.h"

namespace folvane {

int run_command(const CliCommand& command, int& argc, char** argv);

}  // namespace folvane
