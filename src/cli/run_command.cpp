#include "cli/run_command.h"

#include "base/process_setup.h"
#include "cli/capture_command.h"
#include "cli/edit_command.h"
#include "cli/forward_command.h"
#include "cli/import_command.h"
#include "cli/upload_command.h"

#include <csignal>
#include <cstdio>

namespace folvane {

int run_command(const CliCommand& command, int& argc, char** argv) {
    // The tray program ignores Ctrl+C; a command run from a terminal stops on it as usual.
    std::signal(SIGINT, SIG_DFL);
    return run_startup([&] {
        switch (command.kind) {
        case CliCommand::Capture:
            return run_capture_command(command, argc, argv);
        case CliCommand::Region:
        case CliCommand::Fullscreen:
        case CliCommand::UploadRegion:
        case CliCommand::Window:
        case CliCommand::LastRegion:
        case CliCommand::Scroll:
            return run_forward_command(command, argc, argv);
        case CliCommand::Upload:
            return run_upload_command(command, argc, argv);
        case CliCommand::ImportUploader:
            return run_import_command(command, argc, argv);
        case CliCommand::Edit:
            return run_edit_command(command, argc, argv);
        default:
            std::fprintf(stderr, "folvane: this command is not available yet\n");
            return 1;
        }
    });
}

}  // namespace folvane
