// The Screenshot portal's round trip, split where the time goes: from the call to the portal's
// answer (the portal, and on sway the screenshot program it runs, writing the PNG), then reading
// the PNG and laying out the screens (grab_from_portal_reply).  Runs inside
// harness/wayland-session; prints the first call (cold: it starts the portal) and the median of
// the later ones, and asserts nothing.
//   bench_portal_round_trip [COUNT]
#include "capture/capture_backend_portal.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Timing {
    double answer_ms = 0;
    double load_ms = 0;
};

// One request; false with a message when it failed.
bool measure(Timing& timing, QSize& size) {
    folvane::PortalRequest request(QDBusConnection::sessionBus());
    folvane::PortalReply reply;
    QEventLoop loop;
    QObject::connect(&request, &folvane::PortalRequest::finished, &loop, [&](const folvane::PortalReply& r) {
        reply = r;
        loop.quit();
    });
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(folvane::kPortalService), QLatin1String(folvane::kPortalPath),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), request.token()}, {QStringLiteral("interactive"), false}};
    const QDateTime asked_at = QDateTime::currentDateTimeUtc();
    const QVector<folvane::ScreenPlacement> screens = folvane::current_screens();
    QElapsedTimer timer;
    timer.start();
    request.start(call, folvane::kPortalScreenshotTimeout);
    if (!request.done())
        loop.exec();
    timing.answer_ms = timer.nsecsElapsed() / 1e6;
    timer.restart();
    const folvane::DesktopGrab grab = folvane::grab_from_portal_reply(reply, screens, asked_at);
    timing.load_ms = timer.nsecsElapsed() / 1e6;
    if (!grab.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(grab.error));
        return false;
    }
    size = grab.image.size();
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
    std::vector<double> answers, loads, totals;
    QSize size;
    for (int i = 0; i < count; ++i) {
        Timing timing;
        if (!measure(timing, size))
            return 1;
        if (i == 0) {
            std::printf("%dx%d  cold: answer %.0f ms, load %.0f ms\n", size.width(), size.height(), timing.answer_ms,
                        timing.load_ms);
            continue;
        }
        answers.push_back(timing.answer_ms);
        loads.push_back(timing.load_ms);
        totals.push_back(timing.answer_ms + timing.load_ms);
    }
    std::printf("%dx%d  warm medians of %zu: answer %.0f ms, load %.0f ms, total %.0f ms (min %.0f, max %.0f)\n",
                size.width(), size.height(), totals.size(), median(answers), median(loads), median(totals),
                *std::min_element(totals.begin(), totals.end()), *std::max_element(totals.begin(), totals.end()));
    return 0;
}
