#include "cli/capture_command.h"

#include "capture/capture.h"
#include "capture/desktop_grabber.h"
#include "instance/instance_client.h"
#include "instance/instance_protocol.h"
#include "output/image_writer.h"
#include "platform/display_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <optional>

namespace folvane {

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "folvane capture: %s\n", qPrintable(message));
    return 1;
}

// The running tray program grabs with what it keeps warm (its shared memory, its X connection)
// and writes the file: its outcome, or nothing when no tray program takes the request (none
// runs, or one that cannot capture for others, or one too busy to answer); then this process
// grabs alone.
std::optional<QString> capture_through_tray(const CliCommand& command, int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = QDir::cleanPath(QFileInfo(command.output).absoluteFilePath());
    const QByteArray message = capture_file_message(path, command.region.value_or(QRect()));
    if (message.isEmpty())
        return std::nullopt;
    QString outcome, error;
    if (request_instance_outcome(instance_socket_path(), message, &outcome, &error) == Delivery::Delivered)
        return outcome;
    if (!error.isEmpty())
        std::fprintf(stderr, "folvane capture: %s; capturing without it\n", qPrintable(error));
    return std::nullopt;
}

}  // namespace

int run_capture_command(const CliCommand& command, int& argc, char** argv) {
    // Without a display the GUI application could not even be created (Qt would abort).
    const QString no_display = display_unavailable_reason();
    if (!no_display.isEmpty())
        return fail(no_display);
    if (const std::optional<QString> outcome = capture_through_tray(command, argc, argv))
        return outcome->isEmpty() ? 0 : fail(*outcome);

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Folvane"));

    // The same request the tray program makes; this one-shot process has nothing else to do
    // while it waits.  The grab's memory is the backend's until the next grab, and there is none
    // in this process.
    DesktopGrabber grabber;
    std::optional<GrabResult> result;
    QEventLoop wait;
    QObject::connect(&grabber, &DesktopGrabber::answered, &wait, [&](const GrabResult& answer) {
        result = answer;
        wait.quit();
    });
    grabber.request();
    if (!result)
        wait.exec();
    if (!result->ok())
        return fail(QStringLiteral("No screenshot: ") + result->reason);
    QImage image = result->grab.image;
    if (command.region) {
        const QString error = region_error(*command.region, image.size());
        if (!error.isEmpty())
            return fail(error);
        image = image.copy(*command.region);
    }
    const QString error = write_image_file(image, command.output, load_settings(nullptr, SecretReading::Later));
    if (!error.isEmpty())
        return fail(error);
    return 0;
}

}  // namespace folvane
