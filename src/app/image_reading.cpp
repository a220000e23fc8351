#include "app/image_reading.h"

#include "base/logging.h"

#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <new>

namespace folvane {

namespace {

// The GUI-thread object that results travel through; never deleted, so that a read that ends
// while the program shuts down still finds it.
QObject* result_relay() {
    static QObject* relay = new QObject;
    return relay;
}

ImageFileContents failed(const QString& name) {
    ImageFileContents contents;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        contents.error = QStringLiteral("Cannot open %1: there is not enough memory").arg(name);
    } catch (const std::exception& e) {
        contents.error = QStringLiteral("Cannot open %1: %2").arg(name, QString::fromUtf8(e.what()));
    } catch (...) {
        contents.error = QStringLiteral("Cannot open %1: an unknown error occurred").arg(name);
    }
    return contents;
}

// Runs `read` for each name on a pool thread and hands each result to `on_read` on the GUI thread.
void read_in_background(const QStringList& names, std::function<ImageFileContents(const QString& name)> read,
                        QObject* receiver, ImageFileRead on_read) {
    if (names.isEmpty())
        return;
    QObject* relay = result_relay();
    const QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([relay, guard, names, read = std::move(read), on_read = std::move(on_read)] {
        for (qsizetype i = 0; i < names.size(); ++i) {
            ImageFileContents contents;
            try {
                contents = read(names[i]);
            } catch (...) {
                contents = failed(names[i]);
            }
            const bool last = i + 1 == names.size();
            // The guard is only read on the GUI thread, where the receiver lives.
            QMetaObject::invokeMethod(
                relay,
                [guard, name = names[i], contents = std::move(contents), last, on_read] {
                    guarded(lcApp(), "image read result error", [&] { on_read(guard.data(), name, contents, last); });
                },
                Qt::QueuedConnection);
        }
    });
}

}  // namespace

void read_image_files_in_background(const QStringList& paths, QObject* receiver, ImageFileRead on_read) {
    read_in_background(
        paths, [](const QString& path) { return read_image_file(path); }, receiver, std::move(on_read));
}

void read_image_bytes_in_background(const QByteArray& bytes, const QString& name, QObject* receiver,
                                    ImageFileRead on_read) {
    read_in_background(
        {name}, [bytes](const QString& n) { return read_image_bytes(bytes, n); }, receiver, std::move(on_read));
}

}  // namespace folvane
