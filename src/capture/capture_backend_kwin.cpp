#include "capture/capture_backend_kwin.h"

#include "capture/capture_backend_portal.h"
#include "capture/output_layout.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QPainter>

#include "base/logging.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <thread>

namespace folvane {

namespace {

constexpr char kErrorPrefix[] = "KWin ScreenShot2: ";

DesktopGrab failed_grab(const QString& why) {
    DesktopGrab grab;
    grab.error = why.startsWith(QLatin1String(kErrorPrefix)) ? why : QLatin1String(kErrorPrefix) + why;
    return grab;
}

// Drains one pipe on a thread of its own until the writer closes it or the deadline passes.
class PipeReader {
public:
    // Takes the read end.  `expected` is only a first guess of the size.
    PipeReader(int fd, qsizetype expected, std::chrono::milliseconds timeout) : fd_(fd) {
        data_.reserve(expected);
        thread_ = std::thread([this, timeout] { run(timeout); });
    }
    ~PipeReader() {
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Waits for the end of the data; the bytes, or an error text.
    QByteArray finish(QString* error) {
        if (thread_.joinable())
            thread_.join();
        *error = error_;
        return std::move(data_);
    }

private:
    void run(std::chrono::milliseconds timeout) {
        const QDeadlineTimer deadline(timeout);
        constexpr qsizetype kChunk = qsizetype{1} << 20;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                error_ = QStringLiteral("KWin wrote no complete image in time");
                return;
            }
            if (ready < 0) {
                error_ = QStringLiteral("cannot wait for the pipe: ") + QString::fromLocal8Bit(strerror(errno));
                return;
            }
            if (data_.capacity() - data_.size() < kChunk)
                data_.reserve(std::max(data_.capacity() * 2, data_.size() + kChunk));
            const qsizetype room = data_.capacity() - data_.size();
            const qsizetype old = data_.size();
            data_.resize(data_.capacity());
            const ssize_t got = ::read(fd_, data_.data() + old, size_t(room));
            data_.resize(old + std::max<ssize_t>(got, 0));
            if (got == 0)
                return;
            if (got < 0 && errno != EINTR && errno != EAGAIN) {
                error_ = QStringLiteral("cannot read the pipe: ") + QString::fromLocal8Bit(strerror(errno));
                return;
            }
        }
    }

    int fd_;
    QByteArray data_;
    QString error_;
    std::thread thread_;
};

// One ScreenShot2 call with its pipe, running until finish().
class KWinCall {
public:
    KWinCall(const QDBusConnection& bus, const QString& method, const QVariantList& leading, const QVariantMap& options,
             qsizetype expected_bytes, std::chrono::milliseconds timeout) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error_ = QStringLiteral("cannot make a pipe: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        reader_ = std::make_unique<PipeReader>(fds[0], expected_bytes, timeout);
        QDBusMessage call =
            QDBusMessage::createMethodCall(QLatin1String(kKWinService), QLatin1String(kKWinScreenShotPath),
                                           QLatin1String(kKWinScreenShotInterface), method);
        call.setAutoStartService(false);
        QVariantList arguments = leading;
        arguments << options << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));  // a duplicate goes
        call.setArguments(arguments);
        ::close(fds[1]);
        pending_ = std::make_unique<QDBusPendingCall>(bus.asyncCall(call, int(timeout.count())));
    }

    // The call's results and the bytes of the pipe; empty results with `error` set on failure.
    QVariantMap finish(QByteArray* data, QString* error, bool* refused) {
        *refused = false;
        if (!pending_) {
            *error = error_;
            return {};
        }
        pending_->waitForFinished();
        QVariantMap results;
        QDBusError call_error;
        {
            const QDBusPendingReply<QVariantMap> reply = *pending_;
            if (reply.isError())
                call_error = reply.error();
            else
                results = reply.value();
        }
        // The sent message, which every copy of the pending call shares, holds a duplicate of
        // the write end: without it the pipe ends once KWin has closed its own.
        pending_.reset();
        QString read_error;
        *data = reader_->finish(&read_error);
        if (call_error.isValid()) {
            *refused = call_error.name() == QLatin1String(kKWinNotAuthorizedError);
            *error = *refused ? kwin_refusal_text(call_error.message())
                              : call_error.name() + QStringLiteral(": ") + call_error.message();
            return {};
        }
        if (!read_error.isEmpty()) {
            *error = read_error;
            return {};
        }
        return results;
    }

private:
    std::unique_ptr<PipeReader> reader_;
    std::unique_ptr<QDBusPendingCall> pending_;
    QString error_;
};

const QVariantMap& no_cursor_native() {
    static const QVariantMap kOptions{{QStringLiteral("native-resolution"), true},
                                      {QStringLiteral("include-cursor"), false}};
    return kOptions;
}

}  // namespace

QImage image_from_kwin_results(const QVariantMap& results, const QByteArray& data, QString* error) {
    const auto fail = [error](const QString& why) {
        *error = why;
        return QImage();
    };
    const QString type = results.value(QStringLiteral("type")).toString();
    if (type != QLatin1String("raw"))
        return fail(QStringLiteral("KWin answered with an image of type \"%1\", not \"raw\"").arg(type));
    const qsizetype width = results.value(QStringLiteral("width")).toLongLong();
    const qsizetype height = results.value(QStringLiteral("height")).toLongLong();
    const qsizetype stride = results.value(QStringLiteral("stride")).toLongLong();
    const int format = results.value(QStringLiteral("format")).toInt();
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return fail(QStringLiteral("KWin gave an image of %1x%2").arg(width).arg(height));
    switch (QImage::Format(format)) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        break;
    default:
        return fail(QStringLiteral("KWin gave an image in format %1, which is not 32 bits per pixel").arg(format));
    }
    if (stride < width * 4 || stride % 4 != 0)
        return fail(QStringLiteral("KWin gave a line stride of %1 bytes for %2 pixels").arg(stride).arg(width));
    if (data.size() < stride * height)
        return fail(QStringLiteral("KWin wrote %1 bytes of a %2x%3 image (%4 expected)")
                        .arg(data.size())
                        .arg(width)
                        .arg(height)
                        .arg(stride * height));
    // The image holds a reference to the bytes; they stay as long as it or a copy does.
    auto* hold = new QByteArray(data);
    QImage image(
        reinterpret_cast<const uchar*>(hold->constData()), int(width), int(height), stride, QImage::Format(format),
        [](void* info) { delete static_cast<QByteArray*>(info); }, hold);
    if (image.isNull()) {
        delete hold;
        return fail(QStringLiteral("cannot make an image of %1x%2").arg(width).arg(height));
    }
    error->clear();
    return image;
}

DesktopGrab compose_kwin_screens(const QVector<KWinScreenImage>& screens) {
    if (screens.isEmpty())
        return failed_grab(QStringLiteral("no screens"));
    QVector<OutputGeometry> outputs;
    for (const KWinScreenImage& s : screens) {
        if (s.image.isNull())
            return failed_grab(QStringLiteral("no image of screen %1").arg(s.name));
        outputs.push_back({s.logical, s.image.size()});
    }
    const QVector<QRect> placed = place_outputs_in_pixels(outputs);
    QRect all;
    for (const QRect& r : placed)
        all |= r;

    DesktopGrab grab;
    if (screens.size() == 1) {
        // One screen: its own buffer, made opaque in place where the format allows.
        grab.image = screens.constFirst().image;
        grab.image.convertTo(QImage::Format_RGB32);
    } else {
        grab.image = QImage(all.size(), QImage::Format_RGB32);
        if (grab.image.isNull())
            return failed_grab(QStringLiteral("no memory for a %1x%2 image").arg(all.width()).arg(all.height()));
        grab.image.fill(Qt::black);
        QPainter painter(&grab.image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (int i = 0; i < screens.size(); ++i) {
            QImage own = screens[i].image;
            own.setDevicePixelRatio(1.0);
            painter.drawImage(placed[i].topLeft(), own.convertToFormat(QImage::Format_RGB32));
        }
    }
    grab.image.setDevicePixelRatio(1.0);
    for (int i = 0; i < screens.size(); ++i)
        grab.monitors.push_back({screens[i].name, placed[i]});
    return grab;
}

QString kwin_refusal_text(const QString& dbus_message) {
    return QLatin1String(kErrorPrefix) +
           QStringLiteral(
               "KWin refused (%1): the installed folvane.desktop must name this program by its full path "
               "in Exec and declare X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2")
               .arg(dbus_message);
}

uint kwin_screenshot_version(const QDBusConnection& bus, std::chrono::milliseconds timeout) {
    if (!bus.isConnected())
        return 0;
    QDBusMessage get =
        QDBusMessage::createMethodCall(QLatin1String(kKWinService), QLatin1String(kKWinScreenShotPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QLatin1String(kKWinScreenShotInterface) << QStringLiteral("Version");
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toUInt();
}

KWinCaptureBackend::KWinCaptureBackend(QDBusConnection bus, ScreenSource screens, std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), screens_(std::move(screens)), timeout_(timeout) {
    if (!screens_)
        screens_ = current_screens;
}

KWinCaptureBackend::~KWinCaptureBackend() = default;

DesktopGrab KWinCaptureBackend::grab() {
    if (!bus_.isConnected())
        return failed_grab(QStringLiteral("no D-Bus session bus"));
    const QVector<ScreenPlacement> screens = screens_();
    if (screens.isEmpty())
        return failed_grab(QStringLiteral("no screens"));
    // Every screen at once: KWin renders them in turn while the pipes drain.
    std::vector<std::unique_ptr<KWinCall>> calls;
    for (const ScreenPlacement& s : screens) {
        const QSize guess = s.logical.size() * s.ratio;
        calls.push_back(std::make_unique<KWinCall>(bus_, QStringLiteral("CaptureScreen"), QVariantList{s.name},
                                                   no_cursor_native(), qsizetype(guess.width()) * guess.height() * 4,
                                                   timeout_));
    }
    QVector<KWinScreenImage> images;
    QString first_error;
    for (size_t i = 0; i < calls.size(); ++i) {
        QByteArray data;
        QString error;
        bool refused = false;
        const QVariantMap results = calls[i]->finish(&data, &error, &refused);
        QImage image;
        if (error.isEmpty())
            image = image_from_kwin_results(results, data, &error);
        if (image.isNull() && first_error.isEmpty())
            first_error = refused ? error : QStringLiteral("screen %1: %2").arg(screens[int(i)].name, error);
        images.push_back({screens[int(i)].name, screens[int(i)].logical, image});
    }
    calls.clear();
    if (!first_error.isEmpty())
        return failed_grab(first_error);
    return compose_kwin_screens(images);
}

DesktopGrab KWinCaptureBackend::grab_active_window() {
    if (!bus_.isConnected())
        return failed_grab(QStringLiteral("no D-Bus session bus"));
    const QVariantMap options{{QStringLiteral("native-resolution"), true},
                              {QStringLiteral("include-cursor"), false},
                              {QStringLiteral("include-decoration"), true},
                              {QStringLiteral("include-shadow"), false}};
    KWinCall call(bus_, QStringLiteral("CaptureActiveWindow"), {}, options, qsizetype{8} << 20, timeout_);
    QByteArray data;
    QString error;
    bool refused = false;
    const QVariantMap results = call.finish(&data, &error, &refused);
    QImage image;
    if (error.isEmpty())
        image = image_from_kwin_results(results, data, &error);
    if (image.isNull())
        return failed_grab(error);
    DesktopGrab grab;
    grab.image = image.convertToFormat(QImage::Format_RGB32);
    grab.image.setDevicePixelRatio(1.0);
    grab.monitors.push_back({results.value(QStringLiteral("screen")).toString(), grab.image.rect()});
    return grab;
}

}  // namespace folvane
