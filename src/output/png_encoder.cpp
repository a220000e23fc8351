#include "output/png_encoder.h"

#include <QColorSpace>
#include <QIODevice>
#include <QSysInfo>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace folvane {
namespace {

constexpr std::array<uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr int kCompressionLevel = 1;
constexpr uint8_t kFilterSub = 1;
constexpr uint8_t kFilterUp = 2;
// The zlib stream is cut into IDAT chunks of this size: any size is valid, and a reader that
// streams the file never has to hold more than this of it.
constexpr size_t kIdatChunkBytes = size_t{1} << 20;
// Formats that Qt converts for us are converted in strips of about this many bytes: below
// malloc's threshold for fresh mappings, so strip after strip reuses the same memory, and large
// enough that the QImage per strip costs nothing.
constexpr qsizetype kStripBytes = 64 * 1024;
constexpr int kMaxKeywordLength = 79;
// PNG's limit on a chunk's length: 2^31 - 1.
constexpr uint32_t kMaxChunkData = 0x7fffffffu;

enum class ColourType : uint8_t { Grey = 0, Rgb = 2, Rgba = 6 };

// Turns one source row of `width` pixels into PNG's byte order.
using PackRow = void (*)(const uint8_t* src, int width, uint8_t* dst);

void pack_rgb_from_xrgb32(const uint8_t* src, int width, uint8_t* dst) {
    const auto* pixels = reinterpret_cast<const QRgb*>(src);
    for (int x = 0; x < width; ++x) {
        const QRgb p = pixels[x];
        dst[0] = uint8_t(p >> 16);
        dst[1] = uint8_t(p >> 8);
        dst[2] = uint8_t(p);
        dst += 3;
    }
}

void pack_rgba_from_argb32(const uint8_t* src, int width, uint8_t* dst) {
    const auto* pixels = reinterpret_cast<const QRgb*>(src);
    for (int x = 0; x < width; ++x) {
        const QRgb p = pixels[x];
        dst[0] = uint8_t(p >> 16);
        dst[1] = uint8_t(p >> 8);
        dst[2] = uint8_t(p);
        dst[3] = uint8_t(p >> 24);
        dst += 4;
    }
}

void pack_rgb_from_rgbx8888(const uint8_t* src, int width, uint8_t* dst) {
    for (int x = 0; x < width; ++x) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        src += 4;
        dst += 3;
    }
}

void pack_rgb_from_bgr888(const uint8_t* src, int width, uint8_t* dst) {
    for (int x = 0; x < width; ++x) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        src += 3;
        dst += 3;
    }
}

// How far a filtered byte lies from zero, reading it as signed.
uint8_t magnitude(uint8_t filtered) { return std::min(filtered, uint8_t(-filtered)); }

// Sum over i < size of magnitude(a[i] - b[i]).
uint64_t filtered_cost(const uint8_t* a, const uint8_t* b, size_t size) {
    uint64_t cost = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (; i + 16 <= size; i += 16) {
        const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        const __m128i magnitude = _mm_min_epu8(d, _mm_sub_epi8(zero, d));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(magnitude, zero));
    }
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
    cost = halves[0] + halves[1];
#endif
    for (; i < size; ++i)
        cost += magnitude(uint8_t(a[i] - b[i]));
    return cost;
}

// out[i] = a[i] - b[i] modulo 256 for i < size.
void subtract_bytes(const uint8_t* a, const uint8_t* b, size_t size, uint8_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), d);
    }
#endif
    for (; i < size; ++i)
        out[i] = uint8_t(a[i] - b[i]);
}

// Writes one row as PNG stores it: the filter type byte, then the row filtered by Sub (each
// byte minus the same channel of the pixel to its left) or by Up (minus the byte above),
// whichever leaves bytes closer to zero in sum, the choice libpng makes between filters.  Rows
// that repeat the row above become runs of zeros that deflate's fastest level packs far better
// than Sub's output, while Sub wins on rows of flat colour and horizontal gradients.  `above`
// is null on the first row, which always gets Sub.
void filter_row(const uint8_t* raw, const uint8_t* above, size_t row_bytes, size_t channels, uint8_t* out) {
    if (above) {
        uint64_t sub_cost = filtered_cost(raw + channels, raw, row_bytes - channels);
        for (size_t i = 0; i < channels; ++i)
            sub_cost += magnitude(raw[i]);  // the first pixel has no left neighbour
        const uint64_t up_cost = filtered_cost(raw, above, row_bytes);
        if (up_cost < sub_cost) {
            out[0] = kFilterUp;
            subtract_bytes(raw, above, row_bytes, out + 1);
            return;
        }
    }
    out[0] = kFilterSub;
    std::memcpy(out + 1, raw, channels);
    subtract_bytes(raw + channels, raw, row_bytes - channels, out + 1 + channels);
}

// How the pixels of one image become PNG rows.
struct Plan {
    ColourType colour = ColourType::Rgb;
    size_t channels = 3;
    PackRow pack = nullptr;                              // none: the (converted) source rows already are PNG rows
    QImage::Format convert_to = QImage::Format_Invalid;  // Qt converts strips to this first
};

// True when every pixel of a 32-bit image has alpha 255; `alpha_byte` is where alpha sits in
// each pixel's four bytes.
bool is_opaque(const QImage& image, int alpha_byte) {
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.constScanLine(y);
        uint32_t all = ~uint32_t{0};
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, 4);
            all &= pixel;
        }
        uint8_t bytes[4];
        std::memcpy(bytes, &all, 4);
        if (bytes[alpha_byte] != 0xff)
            return false;
    }
    return true;
}

Plan plan_for(const QImage& image) {
    constexpr bool kBigEndian = QSysInfo::ByteOrder == QSysInfo::BigEndian;
    constexpr int kArgb32AlphaByte = kBigEndian ? 0 : 3;
    constexpr int kRgba8888AlphaByte = 3;
    const Plan rgb_from_xrgb32{ColourType::Rgb, 3, pack_rgb_from_xrgb32};
    const Plan rgb_from_rgbx8888{ColourType::Rgb, 3, pack_rgb_from_rgbx8888};
    const Plan rgba_via_qt{ColourType::Rgba, 4, pack_rgba_from_argb32, QImage::Format_ARGB32};
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return {ColourType::Grey, 1};
    case QImage::Format_Grayscale16:
        return {ColourType::Grey, 1, nullptr, QImage::Format_Grayscale8};
    case QImage::Format_RGB888:
        return {ColourType::Rgb, 3};
    case QImage::Format_BGR888:
        return {ColourType::Rgb, 3, pack_rgb_from_bgr888};
    case QImage::Format_RGB32:
        return rgb_from_xrgb32;
    case QImage::Format_RGBX8888:
        return rgb_from_rgbx8888;
    case QImage::Format_ARGB32:
        if (is_opaque(image, kArgb32AlphaByte))
            return rgb_from_xrgb32;
        return {ColourType::Rgba, 4, pack_rgba_from_argb32};
    case QImage::Format_ARGB32_Premultiplied:
        return is_opaque(image, kArgb32AlphaByte) ? rgb_from_xrgb32 : rgba_via_qt;
    case QImage::Format_RGBA8888:
        if (is_opaque(image, kRgba8888AlphaByte))
            return rgb_from_rgbx8888;
        return {ColourType::Rgba, 4};
    case QImage::Format_RGBA8888_Premultiplied:
        return is_opaque(image, kRgba8888AlphaByte) ? rgb_from_rgbx8888 : rgba_via_qt;
    default:
        if (image.hasAlphaChannel())
            return rgba_via_qt;
        return {ColourType::Rgb, 3, pack_rgb_from_xrgb32, QImage::Format_RGB32};
    }
}

// Rows [first, first + count) of `image`, converted by Qt; null when memory ran out.
QImage converted_strip(const QImage& image, int first, int count, QImage::Format format) {
    if (image.colorCount() > 0)  // indexed pixels need the colour table that copy() keeps
        return image.copy(0, first, image.width(), count).convertToFormat(format);
    const QImage view(image.constScanLine(first), image.width(), count, image.bytesPerLine(), image.format());
    return view.convertToFormat(format);
}

// A grow-only buffer that is never cleared: whatever pages it has touched stay touched for
// the next encoding.
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer() { std::free(data_); }

    // At least `size` bytes of undefined content, or nullptr when memory ran out.
    uint8_t* reserve(size_t size) {
        if (size > capacity_) {
            release();
            data_ = static_cast<uint8_t*>(std::malloc(size));
            capacity_ = data_ ? size : 0;
        }
        return data_;
    }
    void release() {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
    }

private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Everything one encoding needs besides the image; one per thread, kept between encodings.
struct Scratch {
    ScratchBuffer filtered;  // deflate's input: filter byte and filtered row, for every row
    ScratchBuffer stream;    // deflate's output: the zlib stream
    ScratchBuffer rows;      // this row and the one above in PNG byte order, before filtering
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    bool in_use = false;

    void release() {
        filtered.release();
        stream.release();
        rows.release();
        compressor.reset();
    }
};

thread_local Scratch thread_scratch;

// The thread's scratch, or a private one while the thread's is busy: a QIODevice that encodes
// another image from inside write_png() gets its own buffers.
class ScratchLease {
public:
    ScratchLease() : scratch_(thread_scratch.in_use ? private_.emplace() : thread_scratch) { scratch_.in_use = true; }
    ~ScratchLease() { scratch_.in_use = false; }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    Scratch& operator*() const { return scratch_; }

private:
    std::optional<Scratch> private_;
    Scratch& scratch_;
};

void put_u32(uint8_t* dst, uint32_t value) {
    dst[0] = uint8_t(value >> 24);
    dst[1] = uint8_t(value >> 16);
    dst[2] = uint8_t(value >> 8);
    dst[3] = uint8_t(value);
}

uint32_t chunk_crc(const char* type, const void* data, size_t size) {
    return uint32_t(libdeflate_crc32(libdeflate_crc32(0, type, 4), data, size));
}

void append_chunk(QByteArray& out, const char* type, const void* data, size_t size) {
    uint8_t header[8];
    put_u32(header, uint32_t(size));
    std::memcpy(header + 4, type, 4);
    uint8_t crc[4];
    put_u32(crc, chunk_crc(type, data, size));
    out.append(reinterpret_cast<const char*>(header), 8);
    out.append(static_cast<const char*>(data), qsizetype(size));
    out.append(reinterpret_cast<const char*>(crc), 4);
}

// A PNG keyword from a colour space's description: printable Latin-1, single spaces, none at
// either end, 1 to 79 characters.
QByteArray profile_keyword(const QString& description) {
    QByteArray keyword;
    for (const QChar c : description) {
        const char16_t u = c.unicode();
        const bool printable = (u > 0x20 && u < 0x7f) || (u > 0xa0 && u <= 0xff);
        if (printable)
            keyword.append(char(u));
        else if (!keyword.isEmpty() && !keyword.endsWith(' '))
            keyword.append(' ');
    }
    keyword = keyword.trimmed().left(kMaxKeywordLength).trimmed();
    return keyword.isEmpty() ? QByteArrayLiteral("ICC profile") : keyword;
}

// An encoded image: `head` is the signature and every chunk before the image data, the zlib
// stream lives in the scratch the lease holds, `tail` holds the chunks between the image data
// and IEND.
struct Encoded {
    QByteArray head;
    QByteArray tail;
    const uint8_t* stream = nullptr;
    size_t stream_size = 0;
};

bool append_icc_profile(QByteArray& head, const QColorSpace& colour_space, libdeflate_compressor* compressor) {
    const QByteArray profile = colour_space.iccProfile();
    if (profile.isEmpty())
        return true;
    QByteArray data = profile_keyword(colour_space.description());
    data.append('\0');  // end of the keyword
    data.append('\0');  // compression method: zlib
    const size_t bound = libdeflate_zlib_compress_bound(compressor, size_t(profile.size()));
    const qsizetype start = data.size();
    data.resize(start + qsizetype(bound));
    const size_t size =
        libdeflate_zlib_compress(compressor, profile.constData(), size_t(profile.size()), data.data() + start, bound);
    if (size == 0)
        return false;
    data.truncate(start + qsizetype(size));
    append_chunk(head, "iCCP", data.constData(), size_t(data.size()));
    return true;
}

bool encode(const QImage& image, Scratch& scratch, Encoded& out) {
    if (image.isNull())
        return false;
    const Plan plan = plan_for(image);
    const int width = image.width();
    const int height = image.height();
    const size_t row_bytes = size_t(width) * plan.channels;
    const size_t filtered_row_bytes = row_bytes + 1;
    if (size_t(height) > std::numeric_limits<size_t>::max() / filtered_row_bytes)
        return false;
    const size_t filtered_size = size_t(height) * filtered_row_bytes;

    if (!scratch.compressor)
        scratch.compressor.reset(libdeflate_alloc_compressor(kCompressionLevel));
    uint8_t* const filtered = scratch.filtered.reserve(filtered_size);
    uint8_t* const rows = scratch.rows.reserve(2 * row_bytes);
    if (!scratch.compressor || !filtered || !rows)
        return false;

    // Rows are filtered from the image itself where its rows are already PNG rows, otherwise
    // from two alternating row buffers, so the row above is always at hand for Up.
    const uint8_t* above = nullptr;
    auto add_row = [&](const uint8_t* src, int y, bool src_outlives_row) {
        const uint8_t* raw = src;
        if (plan.pack || !src_outlives_row) {
            uint8_t* buffer = rows + size_t(y & 1) * row_bytes;
            if (plan.pack)
                plan.pack(src, width, buffer);
            else
                std::memcpy(buffer, src, row_bytes);
            raw = buffer;
        }
        filter_row(raw, above, row_bytes, plan.channels, filtered + size_t(y) * filtered_row_bytes);
        above = raw;
    };
    if (plan.convert_to == QImage::Format_Invalid) {
        for (int y = 0; y < height; ++y)
            add_row(image.constScanLine(y), y, true);
    } else {
        const qsizetype widest_row = std::max(image.bytesPerLine(), qsizetype(width) * 4);  // source or result
        const int strip_rows = int(std::clamp<qsizetype>(kStripBytes / widest_row, 1, height));
        for (int first = 0; first < height; first += strip_rows) {
            const int count = std::min(strip_rows, height - first);
            const QImage strip = converted_strip(image, first, count, plan.convert_to);
            if (strip.isNull())
                return false;
            for (int i = 0; i < count; ++i)
                add_row(strip.constScanLine(i), first + i, false);
        }
    }

    libdeflate_compressor* const compressor = scratch.compressor.get();
    const size_t bound = libdeflate_zlib_compress_bound(compressor, filtered_size);
    uint8_t* const stream = scratch.stream.reserve(bound);
    if (!stream)
        return false;
    out.stream_size = libdeflate_zlib_compress(compressor, filtered, filtered_size, stream, bound);
    out.stream = stream;
    if (out.stream_size == 0)
        return false;

    out.head.reserve(1024);
    out.head.append(reinterpret_cast<const char*>(kSignature.data()), qsizetype(kSignature.size()));
    uint8_t ihdr[13];
    put_u32(ihdr, uint32_t(width));
    put_u32(ihdr + 4, uint32_t(height));
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = uint8_t(plan.colour);
    ihdr[10] = 0;  // compression: deflate
    ihdr[11] = 0;  // filtering: adaptive, one filter type per row
    ihdr[12] = 0;  // no interlacing
    append_chunk(out.head, "IHDR", ihdr, sizeof ihdr);
    if (image.colorSpace().isValid() && !append_icc_profile(out.head, image.colorSpace(), compressor))
        return false;
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        uint8_t phys[9];
        put_u32(phys, uint32_t(image.dotsPerMeterX()));
        put_u32(phys + 4, uint32_t(image.dotsPerMeterY()));
        phys[8] = 1;  // unit: metre
        append_chunk(out.head, "pHYs", phys, sizeof phys);
    }
    return true;
}

constexpr size_t kChunkOverhead = 12;  // length, type and CRC
constexpr std::array<uint8_t, kChunkOverhead> kIendChunk{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};

size_t file_size(const Encoded& encoded) {
    const size_t idat_chunks = (encoded.stream_size + kIdatChunkBytes - 1) / kIdatChunkBytes;
    return size_t(encoded.head.size()) + encoded.stream_size + idat_chunks * kChunkOverhead +
           size_t(encoded.tail.size()) + kIendChunk.size();
}

// Hands the file to `sink(data, size) -> bool` piece by piece; false as soon as the sink fails.
template <typename Sink>
bool emit_file(const Encoded& encoded, Sink&& sink) {
    if (!sink(encoded.head.constData(), size_t(encoded.head.size())))
        return false;
    for (size_t offset = 0; offset < encoded.stream_size; offset += kIdatChunkBytes) {
        const uint8_t* data = encoded.stream + offset;
        const size_t size = std::min(kIdatChunkBytes, encoded.stream_size - offset);
        uint8_t header[8];
        put_u32(header, uint32_t(size));
        std::memcpy(header + 4, "IDAT", 4);
        uint8_t crc[4];
        put_u32(crc, chunk_crc("IDAT", data, size));
        if (!sink(header, sizeof header) || !sink(data, size) || !sink(crc, sizeof crc))
            return false;
    }
    if (!encoded.tail.isEmpty() && !sink(encoded.tail.constData(), size_t(encoded.tail.size())))
        return false;
    return sink(kIendChunk.data(), kIendChunk.size());
}

}  // namespace

// Qt reports memory it could not allocate by throwing std::bad_alloc; both encoders turn that
// into their failure result.
QByteArray encode_png(const QImage& image, const QList<PngChunk>& extra_chunks) {
    try {
        ScratchLease scratch;
        Encoded encoded;
        for (const PngChunk& chunk : extra_chunks) {
            if (!is_ancillary_chunk_type(chunk.type) || chunk.data.size() > qsizetype(kMaxChunkData))
                return {};
            append_chunk(encoded.tail, chunk.type.constData(), chunk.data.constData(), size_t(chunk.data.size()));
        }
        if (!encode(image, *scratch, encoded))
            return {};
        QByteArray file(qsizetype(file_size(encoded)), Qt::Uninitialized);
        char* cursor = file.data();
        emit_file(encoded, [&cursor](const void* data, size_t size) {
            std::memcpy(cursor, data, size);
            cursor += size;
            return true;
        });
        return file;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool write_png(const QImage& image, QIODevice& device) {
    if (!device.isWritable())
        return false;
    try {
        ScratchLease scratch;
        Encoded encoded;
        if (!encode(image, *scratch, encoded))
            return false;
        return emit_file(encoded, [&device](const void* data, size_t size) {
            return device.write(static_cast<const char*>(data), qint64(size)) == qint64(size);
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void release_png_encoder_memory() {
    if (!thread_scratch.in_use)
        thread_scratch.release();
}

}  // namespace folvane
