#include "cli/forward_command.h"

#include "instance/instance_client.h"
#include "instance/instance_protocol.h"

#include <QCoreApplication>

#include <cstdio>

namespace folvane {

QString forwarded_action(CliCommand::Kind kind) {
    switch (kind) {
    case CliCommand::Region:
        return QStringLiteral("region");
    case CliCommand::Fullscreen:
        return QStringLiteral("fullscreen");
    case CliCommand::UploadRegion:
        return QStringLiteral("upload_region");
    case CliCommand::Window:
        return QStringLiteral("window");
    case CliCommand::LastRegion:
        return QStringLiteral("last_region");
    default:
        return {};
    }
}

int run_forward_command(const CliCommand& command, int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString error = deliver_to_instance(action_message(forwarded_action(command.kind), command.delay_s));
    if (error.isEmpty())
        return 0;
    std::fprintf(stderr, "folvane: %s\n", qPrintable(error));
    return 1;
}

}  // namespace folvane
