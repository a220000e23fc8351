// KWin's ScreenShot2 grab as the program makes it (KWinCaptureBackend::grab: a CaptureScreen per
// screen, the raw pixels drained from the pipes, the screens composed into one image).  Runs
// inside harness/wayland-session --kwin; it first writes the desktop entry through which KWin
// allows this binary, as the installed folvane.desktop allows the program.  Prints the first
// grab and the median of the later ones, and asserts nothing.
//   bench_kwin_grab [COUNT]
#include "capture/capture_backend_kwin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool allow_this_program() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile entry(folder + QStringLiteral("/bench_kwin_grab.desktop"));
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=bench\nExec=%1\n"
                               "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
                    .arg(QCoreApplication::applicationFilePath())
                    .toUtf8());
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
    if (!allow_this_program() || folvane::kwin_screenshot_version() == 0) {
        std::fprintf(stderr, "KWin offers no ScreenShot2 here\n");
        return 1;
    }
    QThread::msleep(1500);  // KWin reads the new desktop entry on its next look
    folvane::KWinCaptureBackend backend;
    std::vector<double> times;
    QSize size;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        const folvane::DesktopGrab grab = backend.grab();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!grab.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(grab.error));
            return 1;
        }
        size = grab.image.size();
        if (i == 0)
            std::printf("%dx%d  first grab %.0f ms\n", size.width(), size.height(), ms);
        else
            times.push_back(ms);
    }
    std::printf("%dx%d  median of %zu grabs: %.0f ms (min %.0f, max %.0f)\n", size.width(), size.height(), times.size(),
                median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
    return 0;
}
