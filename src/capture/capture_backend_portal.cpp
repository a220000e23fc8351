#include "capture/capture_backend_portal.h"

#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace folvane {

namespace {

constexpr char kScreenshotInterface[] = "org.freedesktop.portal.Screenshot";

// File times on some file systems have a resolution of one or two seconds.
constexpr int kFileTimeSlackSeconds = 2;

DesktopGrab failed_grab(const QString& why) {
    DesktopGrab grab;
    grab.error = QStringLiteral("Screenshot portal: ") + why;
    return grab;
}

QString canonical_folder(const QString& path) {
    const QString canonical = QDir(path).canonicalPath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Paints black what no monitor covers, as DesktopGrab promises.
void blacken_uncovered(QImage& image, const QVector<MonitorRect>& monitors) {
    QRegion uncovered(image.rect());
    for (const MonitorRect& m : monitors)
        uncovered -= m.rect;
    if (uncovered.isEmpty())
        return;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : uncovered)
        painter.fillRect(r, Qt::black);
}

}  // namespace

QVector<ScreenPlacement> current_screens() {
    if (!qGuiApp)
        return {};
    const auto read = [] {
        QVector<ScreenPlacement> screens;
        for (QScreen* screen : QGuiApplication::screens())
            screens.push_back({screen->name(), screen->geometry(), screen->devicePixelRatio()});
        return screens;
    };
    if (QThread::currentThread() == qGuiApp->thread())
        return read();
    QVector<ScreenPlacement> screens;
    QMetaObject::invokeMethod(
        qGuiApp, [&] { screens = read(); }, Qt::BlockingQueuedConnection);
    return screens;
}

QVector<MonitorRect> place_screens_in_portal_image(const QVector<ScreenPlacement>& screens, QSize image_size) {
    QRect all;
    for (const ScreenPlacement& s : screens)
        all |= s.logical;
    if (all.isEmpty() || image_size.isEmpty())
        return {};
    const double scale_x = double(image_size.width()) / all.width();
    const double scale_y = double(image_size.height()) / all.height();
    // Edges, not sizes, are rounded, so that neighbours meet without a gap or an overlap.
    const auto edge = [](int logical, int origin, double scale, int limit) {
        return std::clamp(int(std::lround((logical - origin) * scale)), 0, limit);
    };
    QVector<MonitorRect> placed;
    for (const ScreenPlacement& s : screens) {
        const int left = edge(s.logical.x(), all.x(), scale_x, image_size.width());
        const int right = edge(s.logical.x() + s.logical.width(), all.x(), scale_x, image_size.width());
        const int top = edge(s.logical.y(), all.y(), scale_y, image_size.height());
        const int bottom = edge(s.logical.y() + s.logical.height(), all.y(), scale_y, image_size.height());
        placed.push_back({s.name, QRect(left, top, right - left, bottom - top)});
    }
    return placed;
}

bool may_delete_portal_file(const QString& path, const QDateTime& asked_at) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return false;
    const QString folder = canonical_folder(QFileInfo(path).absolutePath());
    if (folder != canonical_folder(QDir::tempPath()) && folder != canonical_folder(QStringLiteral("/tmp")))
        return false;
    const QDateTime changed = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
    return changed >= asked_at.addSecs(-kFileTimeSlackSeconds);
}

DesktopGrab grab_from_portal_reply(const PortalReply& reply, const QVector<ScreenPlacement>& screens,
                                   const QDateTime& asked_at) {
    switch (reply.status) {
    case PortalReply::Status::Success:
        break;
    case PortalReply::Status::CallError:
        return failed_grab(reply.error);
    case PortalReply::Status::Cancelled: {
        DesktopGrab cancelled = failed_grab(portal_status_text(reply.status));
        cancelled.cancelled = true;
        return cancelled;
    }
    case PortalReply::Status::Failed:
    case PortalReply::Status::NoAnswer:
        return failed_grab(portal_status_text(reply.status));
    }
    const QString uri = reply.results.value(QStringLiteral("uri")).toString();
    const QUrl url(uri);
    if (!url.isLocalFile())
        return failed_grab(QStringLiteral("the answer names no file (uri \"%1\")").arg(uri));
    const QString path = url.toLocalFile();

    QImageReader reader(path);
    QImage image = reader.read();
    // Removed whether or not it could be read: a broken throwaway helps nobody either.
    if (may_delete_portal_file(path, asked_at))
        QFile::remove(path);
    if (image.isNull())
        return failed_grab(QStringLiteral("cannot read %1: %2").arg(path, reader.errorString()));

    DesktopGrab grab;
    grab.image = image.convertToFormat(QImage::Format_RGB32);
    grab.image.setDevicePixelRatio(1.0);
    grab.monitors = place_screens_in_portal_image(screens, grab.image.size());
    if (grab.monitors.isEmpty())
        grab.monitors.push_back({QString(), grab.image.rect()});  // no screens known: one monitor
    blacken_uncovered(grab.image, grab.monitors);
    return grab;
}

uint screenshot_portal_version(const QDBusConnection& bus, std::chrono::milliseconds timeout) {
    return portal_interface_version(bus, QLatin1String(kScreenshotInterface), timeout);
}

PortalScreenshot::PortalScreenshot(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

PortalScreenshot::~PortalScreenshot() = default;  // a running request is closed by its destructor

bool PortalScreenshot::start(std::chrono::milliseconds timeout) {
    if (running_)
        return false;
    running_ = true;
    auto* request = new PortalRequest(bus_, this);
    const QDateTime asked_at = QDateTime::currentDateTimeUtc();
    const QVector<ScreenPlacement> screens = current_screens();
    connect(request, &PortalRequest::finished, this, [this, request, screens, asked_at](const PortalReply& reply) {
        request->deleteLater();
        if (reply.status != PortalReply::Status::Success) {
            done(grab_from_portal_reply(reply, screens, asked_at));
            return;
        }
        // Reading a large PNG takes a good part of a second: on a pool thread, so that the GUI
        // stays live.  The watcher goes with this object; a result nobody waits for is dropped.
        auto* watcher = new QFutureWatcher<DesktopGrab>(this);
        connect(watcher, &QFutureWatcher<DesktopGrab>::finished, this, [this, watcher] {
            watcher->deleteLater();
            done(watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(grab_from_portal_reply, reply, screens, asked_at));
    });
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QLatin1String(kScreenshotInterface), QStringLiteral("Screenshot"));
    call << QString()  // no parent window: the program shows none while it grabs
         << QVariantMap{{QStringLiteral("handle_token"), request->token()}, {QStringLiteral("interactive"), false}};
    request->start(call, timeout);
    return true;
}

void PortalScreenshot::done(const DesktopGrab& grab) {
    running_ = false;
    emit finished(grab);
}

PortalCaptureBackend::PortalCaptureBackend(QDBusConnection bus, std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), timeout_(timeout) {}

PortalCaptureBackend::~PortalCaptureBackend() = default;

DesktopGrab PortalCaptureBackend::grab() {
    if (grabbing_)
        return failed_grab(QStringLiteral("another grab is still waiting for the portal"));
    grabbing_ = true;
    DesktopGrab result;
    bool answered = false;
    QEventLoop loop;
    PortalScreenshot screenshot(bus_);
    QObject::connect(&screenshot, &PortalScreenshot::finished, &loop, [&](const DesktopGrab& grab) {
        result = grab;
        answered = true;
        loop.quit();
    });
    screenshot.start(timeout_);
    // The request's own timer ends the wait at the latest.
    if (!answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    grabbing_ = false;
    return result;
}

}  // namespace folvane
