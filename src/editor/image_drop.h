#pragma once
// What a drop on an editor window opens: the image files it carries.

#include <QStringList>

class QMimeData;

namespace folvane {

// The local files among `mime`'s URLs whose names end in ".png", ".jpg" or ".jpeg" (any case), in
// the order dropped.  Empty for anything else (text, remote URLs, other files, no data at all).
QStringList dropped_image_files(const QMimeData* mime);

}  // namespace folvane
