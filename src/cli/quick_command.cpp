#include "cli/quick_command.h"

#include "base/failure_hooks.h"
#include "base/process_setup.h"
#include "base/timing.h"
#include "cli/edit_command.h"
#include "cli/forward_command.h"
#include "instance/instance_client.h"
#include "instance/instance_protocol.h"
#include "platform/display_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <vector>

namespace folvane {

namespace {

// The request for a forwarded capture command; nothing for the other commands.
std::optional<QByteArray> quick_message(const CliCommand& command) {
    if (const std::optional<CaptureAction> action = forwarded_action(command.kind))
        return action_message(*action, command.delay_s);
    if (command.kind == CliCommand::Capture) {
        // Without a display the whole program fails the command, tray program or not.
        if (!display_unavailable_reason().isEmpty())
            return std::nullopt;
        const QString path = QDir::cleanPath(QFileInfo(command.output).absoluteFilePath());
        return capture_file_message(path, command.region.value_or(QRect()));
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> run_quick_command(const CliCommand& command, int argc, char** argv) {
    switch (command.kind) {
    case CliCommand::Help:
        std::fputs(qPrintable(cli_help_text()), stdout);
        return 0;
    case CliCommand::Version:
        std::printf("%s\n", qPrintable(cli_version_text()));
        return 0;
    case CliCommand::Invalid:
        std::fprintf(stderr, "folvane: %s\nTry 'folvane --help'.\n", qPrintable(command.error));
        return kExitUsage;
    default:
        break;
    }
    if (command.kind != CliCommand::Capture && command.kind != CliCommand::Edit && !forwarded_action(command.kind))
        return std::nullopt;
    // As the whole program would: -display and -platform reach the environment first, which
    // names the tray program's socket.
    if (!command.display.isEmpty())
        qputenv("DISPLAY", command.display.toLocal8Bit());
    if (!command.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", command.platform.toLocal8Bit());
    const std::optional<QByteArray> message =
        command.kind == CliCommand::Edit ? std::optional(QByteArray()) : quick_message(command);
    if (!message || (command.kind != CliCommand::Edit && !sendable_message(*message)))
        return std::nullopt;
    if (!prepare_process())
        return 1;
    // The tray program ignores Ctrl+C; a command run from a terminal stops on it as usual.
    std::signal(SIGINT, SIG_DFL);
    try {
        // On copies: what Qt takes out of the arguments must stay there for the whole program.
        int app_argc = argc;
        std::vector<char*> app_argv(argv, argv + argc + 1);
        QCoreApplication app(app_argc, app_argv.data());
        mark_main_entered();
        timing_mark("command: application made");
        if (command.kind == CliCommand::Edit) {
            // Without a tray program: the whole program starts one and sends the files again.
            return send_edit_requests(command, [](const QByteArray& line, QString* error) {
                return send_instance_message(instance_socket_path(), line, error);
            });
        }
        QString error;
        if (command.kind == CliCommand::Capture) {
            QString outcome;
            // Anything but the tray program's outcome (none runs, it is busy, it went away): the
            // whole program asks again, says why and captures alone.
            if (request_instance_outcome(instance_socket_path(), *message, &outcome, &error) != Delivery::Delivered)
                return std::nullopt;
            timing_mark("command: captured");
            if (outcome.isEmpty())
                return 0;
            std::fprintf(stderr, "folvane capture: %s\n", qPrintable(outcome));
            return 1;
        }
        const Delivery delivery = send_instance_message(instance_socket_path(), *message, &error);
        timing_mark("command: delivered");
        if (delivery == Delivery::Delivered)
            return 0;
        if (delivery == Delivery::NoInstance)
            return std::nullopt;  // the whole program starts one
        std::fprintf(stderr, "folvane: %s\n", qPrintable(error));
        return 1;
    } catch (...) {
        exception_hook(std::current_exception());
        return 1;
    }
}

}  // namespace folvane
