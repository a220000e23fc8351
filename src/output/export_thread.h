#pragma once
// The thread that draws, encodes and writes exported images, so that the GUI thread never waits
// for them: flattening a 5120 x 2880 capture takes some 100 ms, its PNG a few hundred, a JPEG
// about as long.
//
// One long-lived worker serves every window.  The PNG encoder keeps its buffers per thread, and a
// fresh buffer of screenshot size costs a page fault on each of its pages at first use, so one
// thread reused for every export keeps repeated saves and uploads fast.  The thread ends after a
// minute without work, freeing those buffers.  Exports run one after another, in the order they
// were asked for.  When the application is about to quit, the GUI thread waits for the exports
// already asked for, so that no file is left half written.

#include "output/png_chunks.h"
#include "settings/settings.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

namespace folvane {

// Makes the image to export on the export thread: it must touch no GUI object (it draws into
// QImages from values it owns).  A null image means it could not be made.
using ImageMaker = std::function<QImage()>;

// An image to write with the extra chunks its PNG file gets (none for a JPEG file).
struct ImageForFile {
    QImage image;
    QList<PngChunk> png_chunks;
};
using FileImageMaker = std::function<ImageForFile()>;

// Makes the image and writes it to `path` through write_image_file() on the export thread, and
// returns at once.  Call on the GUI thread.  `on_done` runs later on the GUI thread with the
// error text ("" when the file was written) and `receiver`, or a null receiver when that object
// was destroyed meanwhile: the file is written whether or not the receiver still exists.
void write_image_file_in_background(ImageMaker make_image, const QString& path, const Settings& settings,
                                    QObject* receiver,
                                    std::function<void(QObject* receiver, const QString& error)> on_done);

// The same for an image made with extra chunks for its PNG file (write_image_file()).
void write_image_file_in_background(FileImageMaker make_image, const QString& path, const Settings& settings,
                                    QObject* receiver,
                                    std::function<void(QObject* receiver, const QString& error)> on_done);

// The same for an image made already.
void write_image_file_in_background(const QImage& image, const QString& path, const Settings& settings,
                                    QObject* receiver,
                                    std::function<void(QObject* receiver, const QString& error)> on_done);

// Makes the image on the export thread and returns at once.  Call on the GUI thread.  `on_done`
// runs later on the GUI thread with the image (null when it could not be made) and `receiver`,
// or a null receiver when that object was destroyed meanwhile.
void make_image_in_background(ImageMaker make_image, QObject* receiver,
                              std::function<void(QObject* receiver, const QImage& image)> on_done);

// The image made and encoded by encode_png() on the export thread while the calling thread
// waits for it.  For worker threads (an upload's), never the GUI thread.  Empty when the image
// cannot be made or encoded.
QByteArray encode_png_on_export_thread(ImageMaker make_image);

}  // namespace folvane
