#include "program.h"

#include "app/startup.h"
#include "base/process_setup.h"
#include "cli/command_line.h"
#include "cli/run_command.h"
#include "platform/display_check.h"

#include <QStringList>
#include <QtGlobal>

#include <cstdio>

int folvane_program_main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const folvane::CliCommand command = folvane::parse_command_line(arguments);
    switch (command.kind) {
    case folvane::CliCommand::Help:
        std::fputs(qPrintable(folvane::cli_help_text()), stdout);
        return 0;
    case folvane::CliCommand::Version:
        std::printf("%s\n", qPrintable(folvane::cli_version_text()));
        return 0;
    case folvane::CliCommand::Invalid:
        std::fprintf(stderr, "folvane: %s\nTry 'folvane --help'.\n", qPrintable(command.error));
        return folvane::kExitUsage;
    default:
        break;
    }
    // Qt takes its options from argv itself; -display also goes into the environment, so that
    // the single-instance socket, and a tray program that a command starts, follow that display.
    if (!command.display.isEmpty())
        qputenv("DISPLAY", command.display.toLocal8Bit());
    // -platform wins over QT_QPA_PLATFORM in Qt: the variable then names the platform Qt will
    // load, for the display check and for a tray program that a command starts.
    if (!command.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", command.platform.toLocal8Bit());
    if (!folvane::prepare_process())
        return 1;
    if (command.kind == folvane::CliCommand::Tray) {
        // Without a display Qt would abort the process.
        if (const QString no_display = folvane::display_unavailable_reason(); !no_display.isEmpty()) {
            std::fprintf(stderr, "folvane: %s\n", qPrintable(no_display));
            return 1;
        }
        return folvane::run_application(argc, argv);
    }
    return folvane::run_command(command, argc, argv);
}
