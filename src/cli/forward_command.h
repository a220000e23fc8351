#pragma once
// `folvane region | fullscreen | upload-region | window | last-region`: the running tray program
// does what the hotkey or the tray menu entry does (after the countdown of --delay); the tray
// program is started first when none runs.

#include "cli/command_line.h"
#include "platform/capture_action.h"

#include <optional>

namespace folvane {

// The tray's action for a forwarded command (region, fullscreen, upload-region, window,
// last-region); nothing for the commands that are not forwarded.
std::optional<CaptureAction> forwarded_action(CliCommand::Kind kind);

int run_forward_command(const CliCommand& command, int& argc, char** argv);

}  // namespace folvane
