#include "cli/capture_command.h"

#include "capture/capture.h"
#include "output/image_writer.h"
#include "platform/display_check.h"

#include <QGuiApplication>

#include <cstdio>

namespace folvane {

QString region_error(const QRect& region, const QSize& image) {
    if (QRect(QPoint(0, 0), image).contains(region))
        return {};
    return QStringLiteral("The region %1,%2,%3,%4 does not lie inside the %5x%6 screenshot")
        .arg(region.x())
        .arg(region.y())
        .arg(region.width())
        .arg(region.height())
        .arg(image.width())
        .arg(image.height());
}

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "folvane capture: %s\n", qPrintable(message));
    return 1;
}

}  // namespace

int run_capture_command(const CliCommand& command, int& argc, char** argv) {
    // Without a display the GUI application could not even be created (Qt would abort).
    const QString no_display = display_unavailable_reason();
    if (!no_display.isEmpty())
        return fail(no_display);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Folvane"));

    // The grab's memory is the backend's until the next grab, and there is none in this process.
    const DesktopGrab grab = grab_desktop();
    if (!grab.ok())
        return fail(QStringLiteral("No screenshot: there is no screen, or this program may not record the screen"));
    QImage image = grab.image;
    if (command.region) {
        const QString error = region_error(*command.region, image.size());
        if (!error.isEmpty())
            return fail(error);
        image = image.copy(*command.region);
    }
    const QString error = write_image_file(image, command.output, load_settings());
    if (!error.isEmpty())
        return fail(error);
    return 0;
}

}  // namespace folvane
