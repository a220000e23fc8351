#include "app/startup.h"

#include "app/app_icon.h"
#include "app/application.h"
#include "app/crash_dump.h"
#include "app/failure_hooks.h"
#include "app/folvane.h"
#include "app/instance_protocol.h"
#include "app/instance_server.h"
#include "app/logging.h"
#include "app/sigterm.h"
#include "app/std_streams.h"
#include "platform/paths.h"
#include "platform/private_files.h"

#include <QClipboard>
#include <QDir>

#include <csignal>
#include <cstdio>

namespace folvane {

bool prepare_process() {
    const QString folder = app_data_dir();
    if (!ensure_private_dir(folder)) {
        std::fprintf(stderr, "Folvane: cannot create the folder %s\n", qPrintable(folder));
        return false;
    }
    const QString log_path = log_file_path();
    reopen_missing_std_streams(log_path);
    install_crash_dump_handler();
    std::signal(SIGINT, SIG_IGN);
    if (!install_log_sink(log_path))
        std::fprintf(stderr, "Folvane: cannot open the log file %s\n", qPrintable(log_path));
    // The main thread's hook is Application::notify() plus run_startup(); threads started by the
    // program run their bodies through run_guarded_thread().
    install_terminate_logger();
    return true;
}

int run_application(int argc, char** argv) {
    return run_startup([&] {
        install_sigterm_handler();
        Application app(argc, argv);
        attach_sigterm_to(&app);
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setApplicationName(QStringLiteral("Folvane"));
        QApplication::setWindowIcon(get_app_icon());
        // One tray program per user: a second one leaves at once; requests from the command
        // line reach the first through this socket.
        InstanceServer instance;
        switch (instance.claim(instance_socket_path())) {
        case InstanceServer::AlreadyRunning:
            std::fprintf(stderr, "Folvane is already running.\n");
            return 0;
        case InstanceServer::Unavailable:
            qCWarning(lcApp).noquote() << "Cannot set up the single-instance socket:" << instance.error();
            break;
        case InstanceServer::Listening:
            break;
        }
        Folvane controller(&app);
        QObject::connect(&instance, &InstanceServer::action_requested, &instance,
                         [&controller](const QString& action) { controller._handle_hotkey_action(action); });
        QObject::connect(&instance, &InstanceServer::copy_requested, &instance,
                         [](const QString& text) { QGuiApplication::clipboard()->setText(text); });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&controller] { controller.cleanup(); });
        return app.exec();
    });
}

}  // namespace folvane
