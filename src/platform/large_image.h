#pragma once
// Images of screenshot size that are written once and then handed on (the flattened export).
//
// A fresh buffer is paid for page by page on its first write: on a small virtual machine that
// costs about 22 us per 4 KiB page, some 0.3 s for one 5120 x 2880 image.  On Linux this
// allocates large images in memory that the kernel may back with 2 MiB pages
// (madvise(MADV_HUGEPAGE)), which cuts that cost to a few milliseconds; elsewhere, and for small
// images, it is a plain QImage.

#include <QImage>
#include <QSize>

namespace folvane {

// An uninitialised image of `size` and `format`, owning its memory like any QImage (copies share
// it; the last one frees it).  Null when `size` is empty or memory ran out.
QImage allocate_large_image(QSize size, QImage::Format format);

}  // namespace folvane
