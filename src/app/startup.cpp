#include "app/startup.h"

#include "app/application.h"
#include "app/tray_controller.h"
#include "base/atomic_file.h"
#include "base/logging.h"
#include "base/process_setup.h"
#include "base/sigterm.h"
#include "instance/instance_protocol.h"
#include "instance/instance_server.h"
#include "settings/settings.h"
#include "ui/app_icon.h"
#include "ui/theme.h"

#include <QClipboard>
#include <QFileInfo>

#include <cstdio>

namespace folvane {

int run_application(int argc, char** argv) {
    return run_startup([&] {
        install_sigterm_handler();
        Application app(argc, argv);
        attach_sigterm_to(&app);
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setApplicationName(QStringLiteral("Folvane"));
        // The installed folvane.desktop: Wayland and the X11 start-up notification match the
        // windows to its name and icon.
        QGuiApplication::setDesktopFileName(QStringLiteral("folvane"));
        QApplication::setWindowIcon(get_app_icon());
        apply_theme(app);
        // One tray program per user and display: a second one leaves at once; requests from
        // the command line reach the first through this socket.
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
        // A first start: no settings file yet.  An empty record (the defaults) takes its place, so
        // that only this start is one; the credential store is not asked for anything.
        const bool first_start = !QFileInfo::exists(settings_path());
        if (first_start) {
            QString error;
            if (!write_file_atomically(settings_path(), QByteArrayLiteral("{}\n"), 0600, &error))
                qCWarning(lcApp).noquote() << "Cannot write the settings file:" << error;
        }
        TrayController controller(first_start);
        // A capture the controller would drop now is refused on the socket, so that the command
        // that asked for it fails instead of reporting success.
        instance.set_action_check([&controller](CaptureAction) { return controller.busy_reason(); });
        QObject::connect(&instance, &InstanceServer::action_requested, &instance,
                         [&controller](CaptureAction action) { controller.run_action(action); });
        QObject::connect(
            &instance, &InstanceServer::delayed_action_requested, &instance,
            [&controller](CaptureAction action, int seconds) { controller.capture_after_delay(action, seconds); });
        QObject::connect(&instance, &InstanceServer::copy_requested, &instance,
                         [](const QString& text) { QGuiApplication::clipboard()->setText(text); });
        QObject::connect(&instance, &InstanceServer::edit_requested, &instance,
                         [&controller](const QStringList& files) { controller.open_files(files); });
        QObject::connect(
            &instance, &InstanceServer::capture_file_requested, &instance,
            [&controller](const QString& path, const QRect& region, const InstanceServer::CaptureReply& reply) {
                try {
                    controller.capture_to_file(path, region.isNull() ? std::nullopt : std::optional(region), reply);
                } catch (...) {
                    log_current_exception(lcApp(), QtWarningMsg, QStringLiteral("Capture to %1 failed").arg(path));
                    reply(QStringLiteral("The running Folvane failed to capture"));
                }
            });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&controller] { controller.cleanup(); });
        return app.exec();
    });
}

}  // namespace folvane
