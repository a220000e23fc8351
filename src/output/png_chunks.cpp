#include "output/png_chunks.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace folvane {

namespace {

constexpr QByteArrayView kSignature("\x89PNG\r\n\x1a\n", 8);
constexpr qsizetype kChunkOverhead = 12;  // length, type and CRC
// Small payloads (the annotations) are worth the slower, tighter level.
constexpr int kCompressionLevel = 9;

uint32_t read_u32(const char* p) {
    return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 8 |
           uint32_t(uint8_t(p[3]));
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

bool is_ancillary_chunk_type(QByteArrayView type) {
    return type.size() == 4 && std::all_of(type.begin(), type.end(), is_ascii_letter) && type[0] >= 'a' &&
           type[2] <= 'Z';
}

PngChunkSearch find_png_chunks(const QByteArray& png, const QList<QByteArray>& types, qsizetype max_chunk_bytes) {
    PngChunkSearch found;
    if (!png.startsWith(kSignature)) {
        found.damaged = true;
        return found;
    }
    const char* const bytes = png.constData();
    qsizetype pos = kSignature.size();
    while (pos < png.size()) {
        if (png.size() - pos < kChunkOverhead) {
            found.damaged = true;
            break;
        }
        // Compared before any sum: a length near 2^32 cannot overflow the offsets.
        const qsizetype length = qsizetype(read_u32(bytes + pos));
        if (length > png.size() - pos - kChunkOverhead) {
            found.damaged = true;
            break;
        }
        const QByteArrayView type(bytes + pos + 4, 4);
        if (types.contains(type)) {
            if (length > max_chunk_bytes) {
                found.damaged = true;
            } else {
                const uint32_t crc =
                    uint32_t(libdeflate_crc32(0, bytes + pos + 4, size_t(4 + length)));  // over type and data
                if (crc == read_u32(bytes + pos + 8 + length))
                    found.chunks.append({type.toByteArray(), QByteArray(bytes + pos + 8, length)});
                else
                    found.damaged = true;
            }
        }
        pos += kChunkOverhead + length;
        if (type == "IEND")
            break;
    }
    return found;
}

quint32 crc32_of(QByteArrayView data) { return crc32_continue(0, data); }

quint32 crc32_continue(quint32 crc, QByteArrayView data) {
    return quint32(libdeflate_crc32(crc, data.data(), size_t(data.size())));
}

QByteArray zlib_compress(QByteArrayView data) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor)
        return {};
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size_t(data.size()));
    try {
        QByteArray out(qsizetype(bound), Qt::Uninitialized);
        const size_t size =
            libdeflate_zlib_compress(compressor.get(), data.data(), size_t(data.size()), out.data(), bound);
        out.truncate(qsizetype(size));
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::optional<QByteArray> zlib_decompress(QByteArrayView stream, qsizetype max_size) {
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor || max_size < 0)
        return std::nullopt;
    // libdeflate wants the whole output buffer at once: start near the likely size and double
    // it until the stream fits or the limit is reached, so a small stream that claims to unpack
    // to gigabytes costs at most the limit.
    qsizetype capacity = std::min(std::max<qsizetype>(stream.size() * 4, 1024), std::max<qsizetype>(max_size, 1));
    try {
        for (;;) {
            QByteArray out(capacity, Qt::Uninitialized);
            size_t in_used = 0;
            size_t out_size = 0;
            const libdeflate_result result =
                libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), size_t(stream.size()), out.data(),
                                              size_t(out.size()), &in_used, &out_size);
            if (result == LIBDEFLATE_SUCCESS) {
                if (qsizetype(in_used) != stream.size() || qsizetype(out_size) > max_size)
                    return std::nullopt;
                out.truncate(qsizetype(out_size));
                return out;
            }
            if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= max_size)
                return std::nullopt;
            capacity = capacity > max_size / 2 ? max_size : capacity * 2;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace folvane
