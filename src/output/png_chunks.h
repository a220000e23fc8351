#pragma once
// Extra chunks in PNG files: the chunks encode_png() adds after the image data (png_encoder.h),
// and finding chunks again in a file's bytes.  Plus the zlib packing such chunks use.
//
// A chunk's type is four ASCII letters whose case carries its properties: the first lower-case
// for an ancillary chunk (a decoder that does not know it still shows the picture), the second
// lower-case for a private one, the third always upper-case, the fourth lower-case when an
// editor that changes the picture may copy the chunk unchanged, upper-case when it must drop it.
//
// Reading trusts nothing in the file: every length is checked against the bytes there are, a
// chunk asked for is copied only when it is no larger than the caller's limit and its CRC
// matches, and decompression stops at the caller's limit.  A damaged chunk is reported, never
// a crash.
//
// Threads: any thread, any number at once.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace folvane {

struct PngChunk {
    QByteArray type;  // four letters
    QByteArray data;

    bool operator==(const PngChunk&) const = default;
};

// True for a type encode_png() may add: four ASCII letters, an ancillary chunk (first letter
// lower-case) with the reserved bit clear (third letter upper-case).
bool is_ancillary_chunk_type(QByteArrayView type);

struct PngChunkSearch {
    QList<PngChunk> chunks;  // the chunks asked for that are whole and intact, in file order
    // A chunk asked for was larger than the limit or failed its CRC (it is not in `chunks`), or
    // the file ends inside a chunk or lacks the PNG signature.
    bool damaged = false;
};

// The chunks of the given types in a PNG file's bytes, each at most `max_chunk_bytes` long.
// Chunks after IEND are not looked at.
PngChunkSearch find_png_chunks(const QByteArray& png, const QList<QByteArray>& types, qsizetype max_chunk_bytes);

// CRC-32 as PNG and zlib define it; crc32_continue() goes on from the CRC of the bytes before.
quint32 crc32_of(QByteArrayView data);
quint32 crc32_continue(quint32 crc, QByteArrayView data);

// `data` as one zlib stream (RFC 1950), or empty when memory ran out.
QByteArray zlib_compress(QByteArrayView data);

// The bytes of one zlib stream; nothing when the stream is damaged, does not end where the
// input ends, or holds more than `max_size` bytes.  Never allocates much more than twice the
// size of what it returns.
std::optional<QByteArray> zlib_decompress(QByteArrayView stream, qsizetype max_size);

}  // namespace folvane
