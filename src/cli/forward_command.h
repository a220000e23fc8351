#pragma once
// `folvane region | fullscreen | upload-region | window | last-region`: the running tray program
// does what the hotkey or the tray menu entry does (after the countdown of --delay); the tray
// program is started first when none runs.

#include "cli/command_line.h"

namespace folvane {

// The tray's action name for a forwarded command: "region", "fullscreen", "upload_region",
// "window" or "last_region".
QString forwarded_action(CliCommand::Kind kind);

int run_forward_command(const CliCommand& command, int& argc, char** argv);

}  // namespace folvane
