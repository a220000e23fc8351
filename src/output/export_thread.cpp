#include "output/export_thread.h"

#include "base/logging.h"

#include "output/image_writer.h"
#include "output/png_encoder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <future>
#include <new>

namespace folvane {

namespace {

constexpr int kIdleMs = 60'000;

// Never deleted: a job that finishes while the application shuts down still finds it.  Made on
// the first export, which is asked for on the GUI thread.
QThreadPool* export_pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(kIdleMs);
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [p] { p->waitForDone(); });
        return p;
    }();
    return pool;
}

// The GUI-thread object that results are delivered through; never deleted either.
QObject* result_relay() {
    static QObject* relay = new QObject;
    return relay;
}

QString describe_current_exception() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("there is not enough memory");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown error occurred");
    }
}

}  // namespace

void write_image_file_in_background(ImageMaker make_image, const QString& path, const Settings& settings,
                                    QObject* receiver, std::function<void(QObject*, const QString&)> on_done) {
    write_image_file_in_background(FileImageMaker([make_image = std::move(make_image)] {
                                       return ImageForFile{make_image(), {}};
                                   }),
                                   path, settings, receiver, std::move(on_done));
}

void write_image_file_in_background(FileImageMaker make_image, const QString& path, const Settings& settings,
                                    QObject* receiver, std::function<void(QObject*, const QString&)> on_done) {
    QObject* relay = result_relay();
    QPointer<QObject> guard(receiver);
    export_pool()->start([relay, guard = std::move(guard), make_image = std::move(make_image), path, settings,
                          on_done = std::move(on_done)]() mutable {
        QString error;
        try {
            const ImageForFile made = make_image();
            if (made.image.isNull())
                error = QStringLiteral("Cannot write %1: the image could not be rendered").arg(path);
            else
                error = write_image_file(made.image, path, settings, made.png_chunks);
        } catch (...) {
            error = QStringLiteral("Cannot write %1: %2").arg(path, describe_current_exception());
        }
        // The guard is only read on the GUI thread, where the receiver lives.
        QMetaObject::invokeMethod(
            relay,
            [guard = std::move(guard), error = std::move(error), on_done = std::move(on_done)] {
                on_done(guard.data(), error);
            },
            Qt::QueuedConnection);
    });
}

void write_image_file_in_background(const QImage& image, const QString& path, const Settings& settings,
                                    QObject* receiver, std::function<void(QObject*, const QString&)> on_done) {
    write_image_file_in_background([image] { return image; }, path, settings, receiver, std::move(on_done));
}

void make_image_in_background(ImageMaker make_image, QObject* receiver,
                              std::function<void(QObject*, const QImage&)> on_done) {
    QObject* relay = result_relay();
    QPointer<QObject> guard(receiver);
    export_pool()->start(
        [relay, guard = std::move(guard), make_image = std::move(make_image), on_done = std::move(on_done)]() mutable {
            QImage image;
            try {
                image = make_image();
            } catch (...) {
                log_current_exception(lcEditor(), QtWarningMsg,
                                      QStringLiteral("Making an image on the export thread failed"));
            }
            QMetaObject::invokeMethod(
                relay,
                [guard = std::move(guard), image = std::move(image), on_done = std::move(on_done)] {
                    on_done(guard.data(), image);
                },
                Qt::QueuedConnection);
        });
}

QByteArray encode_png_on_export_thread(ImageMaker make_image) {
    auto done = std::make_shared<std::promise<QByteArray>>();
    std::future<QByteArray> result = done->get_future();
    export_pool()->start([done, make_image = std::move(make_image)] {
        try {
            const QImage image = make_image();
            done->set_value(image.isNull() ? QByteArray() : encode_png(image));
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    return result.get();
}

}  // namespace folvane
