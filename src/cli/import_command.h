#pragma once
// `folvane import-uploader FILE.sxcu`: a ShareX custom uploader file becomes a new HTTP server
// in the settings (upload/sxcu_import.h).  Its secrets go to the credential store with the save;
// a refused file, a settings file that cannot be read, or a failed save leaves the settings as
// they were.  Prints the new server's name on standard output; on failure the reason goes to
// standard error and the exit status is 1.

#include "cli/command_line.h"

namespace folvane {

int run_import_command(const CliCommand& command, int& argc, char** argv);

}  // namespace folvane
