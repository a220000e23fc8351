#include "platform/large_image.h"

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

#include <cstddef>

namespace folvane {

#if defined(Q_OS_LINUX)

namespace {

// Below this the huge-page request gains nothing worth a mapping of its own.
constexpr std::size_t kHugeMappingMin = std::size_t(8) << 20;

struct Mapping {
    void* base;
    std::size_t length;
};

void unmap(void* info) {
    auto* m = static_cast<Mapping*>(info);
    munmap(m->base, m->length);
    delete m;
}

}  // namespace

QImage allocate_large_image(QSize size, QImage::Format format) {
    if (size.isEmpty())
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytes_per_line = ((qsizetype(size.width()) * depth + 31) / 32) * 4;
    const std::size_t length = std::size_t(bytes_per_line) * std::size_t(size.height());
    if (length < kHugeMappingMin || depth == 0)
        return QImage(size, format);
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return QImage(size, format);
    // Advice only: where the kernel has no huge pages to give, the mapping still works.
    madvise(base, length, MADV_HUGEPAGE);
    auto* mapping = new Mapping{base, length};
    QImage image(static_cast<uchar*>(base), size.width(), size.height(), bytes_per_line, format, unmap, mapping);
    if (image.isNull())
        unmap(mapping);
    return image;
}

#else

QImage allocate_large_image(QSize size, QImage::Format format) {
    if (size.isEmpty())
        return {};
    return QImage(size, format);
}

#endif

}  // namespace folvane
