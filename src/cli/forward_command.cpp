#include "cli/forward_command.h"

#include "base/timing.h"
#include "instance/instance_client.h"
#include "instance/instance_protocol.h"

#include <QCoreApplication>

#include <cstdio>

namespace folvane {

std::optional<CaptureAction> forwarded_action(CliCommand::Kind kind) {
    switch (kind) {
    case CliCommand::Region:
        return CaptureAction::Region;
    case CliCommand::Fullscreen:
        return CaptureAction::Fullscreen;
    case CliCommand::UploadRegion:
        return CaptureAction::UploadRegion;
    case CliCommand::Window:
        return CaptureAction::Window;
    case CliCommand::LastRegion:
        return CaptureAction::LastRegion;
    case CliCommand::Scroll:
        return CaptureAction::Scroll;
    case CliCommand::Tray:
    case CliCommand::Help:
    case CliCommand::Version:
    case CliCommand::Capture:
    case CliCommand::Upload:
    case CliCommand::ImportUploader:
    case CliCommand::Edit:
    case CliCommand::Invalid:
        return std::nullopt;
    }
    return std::nullopt;
}

int run_forward_command(const CliCommand& command, int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    mark_main_entered();
    timing_mark("command: application made");
    const std::optional<CaptureAction> action = forwarded_action(command.kind);
    // Only the capture commands come here; anything else would be refused as "unknown".
    const QString error =
        deliver_to_instance(action ? action_message(*action, command.delay_s) : QByteArray(), command.qt_options);
    timing_mark("command: delivered");
    if (error.isEmpty())
        return 0;
    std::fprintf(stderr, "folvane: %s\n", qPrintable(error));
    return 1;
}

}  // namespace folvane
