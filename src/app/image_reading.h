#pragma once
// Image files and clipboard data read for editors off the GUI thread: decoding a 5K PNG takes
// about 100 ms, which the tray menu, the overlays and the open editors must not wait for.

#include "editor/image_file.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace folvane {

// Reads `paths` one after another (read_image_file) on a pool thread and returns at once.  Call
// on the GUI thread.  `on_read` runs on the GUI thread once per file, in the order of `paths`,
// with `receiver` (null when it was destroyed meanwhile), the path, what was read (or the error)
// and whether it is the last file.  Nothing runs for an empty list.
using ImageFileRead =
    std::function<void(QObject* receiver, const QString& path, const ImageFileContents& contents, bool last)>;
void read_image_files_in_background(const QStringList& paths, QObject* receiver, ImageFileRead on_read);

// The same for encoded image data (read_image_bytes; `name` stands for it in errors).
void read_image_bytes_in_background(const QByteArray& bytes, const QString& name, QObject* receiver,
                                    ImageFileRead on_read);

}  // namespace folvane
