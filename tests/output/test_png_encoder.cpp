// The PNG encoder: what it writes decodes to the source pixels for every format, the file is
// well formed, DPI and colour space survive, and threads encoding at once do not disturb each
// other.
#include "output/png_encoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QRandomGenerator>
#include <QtTest>

#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace folvane;

namespace {

// One chunk as parse_png splits it. The length and CRC are not kept: the length is data.size(),
// and a chunk gets into the list only after its CRC matched.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

// CRC-32 as the PNG format defines it, bit by bit: independent of the encoder's own.
uint32_t reference_crc(const QByteArray& bytes) {
    // The register starts as all ones and is inverted at the end. For an empty IEND chunk the
    // input is just its four type letters and the result is 0xae426082.
    uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= uint8_t(c);
        // Bits leave at the low end, so the polynomial is in its bit-reversed form. The mask 0u -
        // (crc & 1u) is all ones when the outgoing bit is 1 and zero otherwise, which applies the
        // polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t read_u32(const char* p) {
    // Each byte passes through uint8_t first: where char is signed, a byte from 0x80 up would
    // otherwise be sign-extended and fill the higher bytes with ones. The caller must have four
    // readable bytes at p.
    return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 8 |
           uint32_t(uint8_t(p[3]));
}

// Splits a PNG file into its chunks; "" or what is wrong with the file.
QString parse_png(const QByteArray& png, QList<Chunk>& chunks) {
    chunks.clear();
    if (!png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return QStringLiteral("no PNG signature");
    qsizetype pos = 8;
    while (pos < png.size()) {
        // Even an empty chunk takes 12 bytes: length, type and CRC, four each. This also rejects
        // stray bytes after the last chunk, and it keeps the subtraction in the next check from
        // going below zero.
        if (png.size() - pos < 12)
            return QStringLiteral("truncated chunk at %1").arg(pos);
        const qsizetype length = read_u32(png.constData() + pos);
        // The claimed length is held against what is left instead of being added to pos, so no
        // offset past the end is computed from a damaged length field.
        if (length > png.size() - pos - 12)
            return QStringLiteral("chunk at %1 runs past the end").arg(pos);
        // The CRC covers type and data but not the length field, so both are cut out as one piece.
        // With a length of 0 the piece is the four type bytes, the CRC lies at pos + 8 and the
        // next chunk at pos + 12.
        const QByteArray type_and_data = png.mid(pos + 4, 4 + length);
        if (reference_crc(type_and_data) != read_u32(png.constData() + pos + 8 + length))
            return QStringLiteral("bad CRC on %1 at %2").arg(QString::fromLatin1(type_and_data.left(4))).arg(pos);
        chunks.append({type_and_data.left(4), type_and_data.mid(4)});
        pos += 12 + length;
    }
    return {};
}

// "" when both images have the same size and ARGB32 pixels, else where they first differ.
QString first_difference(const QImage& actual, const QImage& expected) {
    // The sizes must match before the pixel loops, which take their bounds from the expected image
    // and index the rows of both.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    // Both sides go through the same Qt conversion to straight 8-bit alpha, so a premultiplied or
    // 16-bit source is held to what Qt makes of it. Colour under zero alpha counts too: 0x00123456
    // and 0x00000000 are reported as different.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < e.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* re = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        for (int x = 0; x < e.width(); ++x) {
            if (ra[x] != re[x])
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(ra[x], 8, 16, QLatin1Char('0'))
                    .arg(re[x], 8, 16, QLatin1Char('0'));
        }
    }
    return {};
}

QImage noise(int width, int height, quint32 seed, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, QImage::Format_ARGB32);
    // A fixed seed makes the picture repeatable, so a test can build the same image twice and
    // expect the same bytes. Pixels are always made in ARGB32 and converted last, so a seed gives
    // the same starting picture for every format.
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = rng.generate() | 0xff000000u;
    }
    return image.convertToFormat(format);
}

// Smooth gradients with a little grain, like a photo or a blurred wallpaper.
QImage photo_like(int width, int height, quint32 seed, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The one grain value, 0 to 11, is added to all three channels of the pixel.
            const int grain = int(rng.bounded(12));
            // The divisor is at least 1 because a picture of width 1 would otherwise divide by
            // zero. The masks wrap sums over 255: at the right edge of a wider picture, red 255
            // with a grain of 5 becomes 4.
            row[x] = qRgb((x * 255 / std::max(1, width - 1) + grain) & 0xff, (y * 3 + grain) & 0xff,
                          (128 + (x ^ y) / 8 + grain) & 0xff);
        }
    }
    return image.convertToFormat(format);
}

// Straight alpha: fully transparent pixels that keep their colour, semi-transparent ones and
// opaque ones.
QImage translucent(int width, int height, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb colour = rng.generate();
            // Alpha goes by column: 0 in columns 0, 3, 6 and so on, random in the next, 255 in the
            // third. Column 0 is transparent in every row, so even a narrow picture needs an alpha
            // channel.
            const int alpha = (x % 3 == 0) ? 0 : (x % 3 == 1) ? int(rng.bounded(256)) : 255;
            row[x] = qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha);
        }
    }
    return image.convertToFormat(format);
}

// Every valid premultiplied (alpha, channel) pair: row a holds alpha a, column c channel
// values up to a.
QImage all_premultiplied_pairs() {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int a = 0; a < 256; ++a) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(a));
        for (int c = 0; c < 256; ++c) {
            // A premultiplied channel may not exceed its alpha, and all three formulas stay within
            // 0 to a. For a = 100 and c = 200, v is 100, green is 700 % 101 = 94 and blue is 0. At
            // a = 0 the modulus is 1, so every channel is 0.
            const int v = std::min(c, a);
            row[c] = qRgba(v, (v * 7) % (a + 1), a - v, a);
        }
    }
    return image;
}

QImage flat(int width, int height, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    // This overload of fill takes a raw pixel value, not a colour to convert, so the format must
    // be laid out like QRgb, as RGB32 and ARGB32 are. It also keeps the colour bits of a fully
    // transparent value.
    image.fill(colour);
    return image;
}

// An image over a buffer whose rows are longer than the pixels need.
QImage padded_rows(const QImage& source, int extra_bytes) {
    const int stride = int(source.bytesPerLine()) + extra_bytes;
    auto* data = new uchar[size_t(stride) * size_t(source.height())];
    // The padding gets a recognisable non-zero pattern, so an encoder that steps by width instead
    // of stride would turn it into wrong pixels.
    std::memset(data, 0xa5, size_t(stride) * size_t(source.height()));
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(data + size_t(y) * size_t(stride), source.constScanLine(y), size_t(source.bytesPerLine()));
    // The image uses the buffer in place and runs the cleanup function on it when the last QImage
    // sharing it goes away, so the buffer must not be freed anywhere else.
    return QImage(
        data, source.width(), source.height(), stride, source.format(),
        [](void* p) { delete[] static_cast<uchar*>(p); }, data);
}

// `image` in `format` with its bottom-right pixel set to `argb` (straight alpha).
QImage with_last_pixel(QImage image, QRgb argb, QImage::Format format) {
    // The conversion has to come before setPixel: an RGB32 picture has no alpha to store, so the
    // alpha of argb would be lost there.
    image = image.convertToFormat(QImage::Format_ARGB32);
    image.setPixel(image.width() - 1, image.height() - 1, argb);
    return image.convertToFormat(format);
}

QImage indexed_with_alpha() {
    QImage image(37, 11, QImage::Format_Indexed8);
    // The table holds a transparent, an opaque, a half transparent and a nearly transparent entry.
    // The indices written below are taken modulo 4 and so stay inside it; row 1 starts with 2, 3,
    // 0, 1.
    image.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 255), qRgba(10, 200, 30, 128), qRgba(1, 2, 3, 1)});
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = uchar((x + 2 * y) % 4);
    return image;
}

// IHDR data is width and height in four bytes each, then bit depth at 8 and colour type at 9. The
// list must not be empty, so call this only after parse_png has succeeded.
int ihdr_colour_type(const QList<Chunk>& chunks) { return uint8_t(chunks.first().data.at(9)); }

// A device that takes `capacity` bytes and then refuses every write.
class FullDevice : public QIODevice {
public:
    explicit FullDevice(qint64 capacity) : capacity_(capacity) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write that does not fit is refused whole and leaves the capacity as it was. With a
    // capacity of 200, a write of 8 leaves 192, and one of 193 then fails.
    qint64 writeData(const char*, qint64 size) override {
        if (size > capacity_)
            return -1;
        capacity_ -= size;
        return size;
    }

private:
    qint64 capacity_;
};

// A device that encodes another image from inside its first write, as a device that saves a
// thumbnail alongside might.
class NestingDevice : public QBuffer {
public:
    explicit NestingDevice(const QImage& inner) : inner_(inner) { open(QIODevice::WriteOnly); }
    QByteArray inner_png;

protected:
    qint64 writeData(const char* data, qint64 size) override {
        // The inner image is encoded before the outer bytes are stored, while the outer encoding
        // is still under way on this thread. The memory behind data must therefore survive a
        // complete second encoding. Once inner_png is filled, later writes go straight through.
        if (inner_png.isEmpty())
            inner_png = encode_png(inner_);
        return QBuffer::writeData(data, size);
    }

private:
    QImage inner_;
};

}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. Output is judged by parse_png and by Qt's own PNG reader, or against a
// second encoding of the same picture, not against stored files.
class TestPngEncoder : public QObject {
    Q_OBJECT
private slots:
    // The expected colour type follows the pixels as well as the format: an opaque ARGB32 picture
    // is to come out as RGB, while a single pixel with alpha 254 makes it RGBA. Only the two
    // grayscale formats are expected as grey; Mono is expected as RGB.
    void round_trip_data() {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<int>("colour_type");  // 0 grey, 2 RGB, 6 RGBA
        // Noise hardly compresses, so the stream stays near its raw size of 400 rows of 1 + 1023 *
        // 3 bytes, 1,228,000 in all.
        QTest::newRow("noise, more than one IDAT") << noise(1023, 400, 1) << 2;
        QTest::newRow("photo-like") << photo_like(640, 360, 2) << 2;
        QTest::newRow("flat colour") << flat(300, 200, qRgb(30, 144, 255)) << 2;
        QTest::newRow("1x1") << flat(1, 1, qRgb(1, 2, 3)) << 2;
        QTest::newRow("width 1") << photo_like(1, 50, 3) << 2;
        QTest::newRow("width 3") << noise(3, 50, 4) << 2;
        QTest::newRow("1x3000") << photo_like(1, 3000, 5) << 2;
        QTest::newRow("rows with padding") << padded_rows(noise(41, 9, 6), 12) << 2;
        QTest::newRow("ARGB32 translucent") << translucent(211, 40) << 6;
        QTest::newRow("ARGB32 opaque") << photo_like(97, 30, 8, QImage::Format_ARGB32) << 2;
        // With the only translucent pixel at the very end, a test for opacity that stops early or
        // skips the tail of a row would pick RGB and lose it.
        QTest::newRow("ARGB32 opaque but the last pixel")
            << with_last_pixel(photo_like(50, 40, 19), qRgba(200, 100, 50, 254), QImage::Format_ARGB32) << 6;
        // The colour under zero alpha is part of the comparison, so the encoder may not clear it
        // to black.
        QTest::newRow("ARGB32 transparent") << flat(20, 20, 0x00123456u, QImage::Format_ARGB32) << 6;
        QTest::newRow("premultiplied, every pair") << all_premultiplied_pairs() << 6;
        QTest::newRow("premultiplied translucent, width 1023")
            << translucent(1023, 13, QImage::Format_ARGB32_Premultiplied) << 6;
        QTest::newRow("premultiplied opaque") << photo_like(130, 70, 9, QImage::Format_ARGB32_Premultiplied) << 2;
        QTest::newRow("premultiplied with padding")
            << padded_rows(translucent(33, 7, QImage::Format_ARGB32_Premultiplied), 8) << 6;
        QTest::newRow("RGB888 width 3") << noise(3, 17, 10, QImage::Format_RGB888) << 2;
        QTest::newRow("RGB888") << photo_like(501, 77, 11, QImage::Format_RGB888) << 2;
        QTest::newRow("BGR888") << noise(29, 13, 12, QImage::Format_BGR888) << 2;
        QTest::newRow("RGBX8888") << noise(31, 9, 13, QImage::Format_RGBX8888) << 2;
        QTest::newRow("RGBA8888 translucent") << translucent(45, 12, QImage::Format_RGBA8888) << 6;
        QTest::newRow("RGBA8888 opaque") << noise(45, 12, 14, QImage::Format_RGBA8888) << 2;
        QTest::newRow("RGBA8888 premultiplied") << translucent(45, 12, QImage::Format_RGBA8888_Premultiplied) << 6;
        QTest::newRow("RGBA8888 premultiplied, opaque but the last pixel")
            << with_last_pixel(noise(50, 40, 19), qRgba(200, 100, 50, 128), QImage::Format_RGBA8888_Premultiplied) << 6;
        QTest::newRow("Grayscale8") << photo_like(333, 41, 15, QImage::Format_Grayscale8) << 0;
        QTest::newRow("Grayscale16") << photo_like(64, 32, 16, QImage::Format_Grayscale16) << 0;
        QTest::newRow("RGB16") << photo_like(90, 33, 17, QImage::Format_RGB16) << 2;
        QTest::newRow("Mono") << photo_like(77, 19, 18, QImage::Format_Mono) << 2;
        QTest::newRow("Indexed8 with alpha") << indexed_with_alpha() << 6;
        QTest::newRow("RGBA64 premultiplied") << translucent(66, 9, QImage::Format_RGBA64_Premultiplied) << 6;
        QTest::newRow("ARGB4444 premultiplied, rows of more than a strip")
            << translucent(40000, 4, QImage::Format_ARGB4444_Premultiplied) << 6;
    }
    void round_trip() {
        QFETCH(QImage, source);
        QFETCH(int, colour_type);
        const QByteArray png = encode_png(source);

        QList<Chunk> chunks;
        // The structure is checked first because the lines below take the first and last chunk. An
        // empty result from encode_png fails here for want of a signature.
        const QString problem = parse_png(png, chunks);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(chunks.first().type, QByteArray("IHDR"));
        QCOMPARE(chunks.last().type, QByteArray("IEND"));
        QVERIFY(chunks.last().data.isEmpty());
        const QByteArray ihdr = chunks.first().data;
        QCOMPARE(read_u32(ihdr.constData()), uint32_t(source.width()));
        QCOMPARE(read_u32(ihdr.constData() + 4), uint32_t(source.height()));
        // Byte 8 is the bit depth: 16-bit sources such as Grayscale16 and RGBA64 are written with
        // 8 bits a channel too.
        QCOMPARE(int(ihdr.at(8)), 8);
        QCOMPARE(ihdr_colour_type(chunks), colour_type);
        // Byte 12 is the interlace method; 0 means the rows are stored in plain order.
        QCOMPARE(int(ihdr.at(12)), 0);
        QByteArray order;  // one letter a chunk: the IDATs must be one run
        for (const Chunk& chunk : chunks) {
            QVERIFY2(!chunk.type.endsWith("Xt"), chunk.type.constData());  // no tEXt, zTXt, iTXt
            order.append(chunk.type == "IDAT" ? 'D' : 'x');
        }
        // In an unbroken run the distance from first to last D is one less than their number.
        // "xDDx" gives 2 - 1 = 1 for two of them and passes; "xDxDx" gives 3 - 1 = 2 and fails.
        QVERIFY2(order.contains('D') && order.lastIndexOf('D') - order.indexOf('D') == order.count('D') - 1,
                 order.constData());

        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        const QString difference = first_difference(decoded, source);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void rows_get_the_filter_that_suits_them() {
        // Rows 0-7: one row of noise repeated, which only Up turns into zeros.  Rows 8-15: a new
        // flat colour every row, which only Sub turns into zeros.  Rows 16-23: columns
        // alternating between dark and light, one step brighter every row: Up leaves bytes of 1,
        // Sub bytes of -100 and 100.
        constexpr int kWidth = 64, kHeight = 24;
        QImage source(kWidth, kHeight, QImage::Format_RGB32);
        const QImage pattern = noise(kWidth, 1, 40);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                // Rows 16 to 23 alternate between y and y + 100, so row 17 reads 17, 117, 17, 117
                // and each byte is one above the byte over it.
                const int stripe = (x % 2 ? 100 : 0) + y;
                row[x] = y < 8    ? pattern.pixel(x, 0)
                         : y < 16 ? qRgb(y * 10, 255 - y * 10, y)
                                  : qRgb(stripe, stripe, stripe);
            }
        }
        QList<Chunk> chunks;
        QVERIFY(parse_png(encode_png(source), chunks).isEmpty());
        // Every unpacked row starts with one filter byte, followed by three bytes a pixel: 1 + 64
        // * 3 = 193, and 24 rows make 4632.
        const qsizetype row_bytes = 1 + kWidth * 3;
        const qsizetype size = kHeight * row_bytes;
        QByteArray stream(4, '\0');  // qUncompress wants the size first, big-endian
        // 4632 is 0x1218, so the prefix becomes 00 00 12 18. The top byte can stay zero because
        // the size is far below 16 MB.
        stream[1] = char(size >> 16);
        stream[2] = char(size >> 8);
        stream[3] = char(size);
        // The IDAT chunks are slices of one zlib stream, so their data is joined in file order
        // before anything is unpacked.
        for (const Chunk& chunk : chunks)
            if (chunk.type == "IDAT")
                stream += chunk.data;
        const QByteArray rows = qUncompress(stream);
        // A stream that does not unpack yields an empty array; this stops the test before the loop
        // below indexes into it.
        QCOMPARE(rows.size(), size);
        QByteArray filters;  // row 16 could go either way
        for (int y = 0; y < kHeight; ++y)
            filters.append(y == 16 ? '?' : char('0' + rows.at(y * row_bytes)));
        // 1 is Sub and 2 is Up. Each block opens with a row unlike the one above it: rows 0 and 8
        // are expected as Sub, and Up takes over only from rows 1 and 17.
        QCOMPARE(filters, QByteArray("1222222211111111?2222222"));
    }

    void null_image_gives_nothing() {
        QVERIFY(encode_png(QImage()).isEmpty());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The failure has to come before the first write, so that not even the signature reaches
        // the device.
        QVERIFY(!write_png(QImage(), buffer));
        QVERIFY(bytes.isEmpty());
    }

    // Values are dots per metre: 96 / 0.0254 is 3779.5, rounded to 3780. Rows with unequal values
    // would show swapped axes, and 2000000000 still fits a signed 32-bit int.
    void physical_size_data() {
        QTest::addColumn<int>("dpm_x");
        QTest::addColumn<int>("dpm_y");
        QTest::newRow("96 dpi") << 3780 << 3780;
        QTest::newRow("150 x 100 dpi") << 5906 << 3937;
        QTest::newRow("tiny") << 1 << 2;
        QTest::newRow("huge") << 2000000000 << 7;
    }
    void physical_size() {
        QFETCH(int, dpm_x);
        QFETCH(int, dpm_y);
        QImage source = photo_like(20, 10, 20);
        source.setDotsPerMeterX(dpm_x);
        source.setDotsPerMeterY(dpm_y);
        QImage decoded;
        QVERIFY(decoded.loadFromData(encode_png(source), "PNG"));
        QCOMPARE(decoded.dotsPerMeterX(), dpm_x);
        QCOMPARE(decoded.dotsPerMeterY(), dpm_y);

        // The same pHYs chunk as Qt's own writer.
        QByteArray qt_png;
        QBuffer buffer(&qt_png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(source.save(&buffer, "PNG"));
        auto phys = [](const QByteArray& png) {
            QList<Chunk> chunks;
            parse_png(png, chunks);
            for (const Chunk& chunk : chunks)
                if (chunk.type == "pHYs")
                    return chunk.data;
            return QByteArray();
        };
        // The helper returns an empty array when there is no pHYs chunk. Without this check, two
        // files that both lack it would compare as equal.
        QVERIFY(!phys(qt_png).isEmpty());
        QCOMPARE(phys(encode_png(source)), phys(qt_png));
    }

    void colour_space_data() {
        QTest::addColumn<QColorSpace>("colour_space");
        QTest::newRow("none") << QColorSpace();
        QTest::newRow("sRGB") << QColorSpace(QColorSpace::SRgb);
        QTest::newRow("Display P3") << QColorSpace(QColorSpace::DisplayP3);
        // This description breaks the PNG keyword rules in several ways: spaces at both ends,
        // tabs, a dash outside Latin-1, and more than 79 characters.
        QColorSpace odd_name(QColorSpace::AdobeRgb);
        odd_name.setDescription(QStringLiteral("  Adobe\t\tRGB \u2014 mine %1 ").arg(QString(100, QLatin1Char('x'))));
        QTest::newRow("description that is no PNG keyword") << odd_name;
    }
    void colour_space() {
        QFETCH(QColorSpace, colour_space);
        QImage source = translucent(30, 20);
        source.setColorSpace(colour_space);
        const QByteArray png = encode_png(source);
        QList<Chunk> chunks;
        QVERIFY(parse_png(png, chunks).isEmpty());
        bool has_icc = false;
        for (const Chunk& chunk : chunks) {
            if (chunk.type != "iCCP")
                continue;
            has_icc = true;
            // In an iCCP chunk the keyword runs up to the first zero byte; the compression method
            // and the packed profile follow.
            const QByteArray keyword = chunk.data.left(chunk.data.indexOf('\0'));
            QVERIFY2(keyword.size() >= 1 && keyword.size() <= 79, keyword.constData());
            QVERIFY2(!keyword.startsWith(' ') && !keyword.endsWith(' ') && !keyword.contains("  "),
                     keyword.constData());
        }
        // An image without a valid colour space must get no iCCP chunk at all, and every valid
        // one, sRGB included, must get one.
        QCOMPARE(has_icc, colour_space.isValid());
        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        QCOMPARE(decoded.colorSpace(), colour_space);
    }

    void device_pixel_ratio_is_not_stored() {
        const QImage plain = photo_like(40, 30, 21);
        QImage hidpi = plain;
        // The ratio changes only the logical size of the image, not its pixels. Setting it
        // detaches hidpi from plain, which keeps a ratio of 1, so the two files can be compared
        // byte for byte.
        hidpi.setDevicePixelRatio(2.0);
        const QByteArray png = encode_png(hidpi);
        QCOMPARE(png, encode_png(plain));
        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        QCOMPARE(decoded.devicePixelRatio(), 1.0);
    }

    void write_png_writes_what_encode_png_returns() {
        const QImage source = noise(700, 900, 22);  // a stream of more than one IDAT
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(write_png(source, buffer));
        QCOMPARE(bytes, encode_png(source));
    }

    void write_png_reports_a_failing_device_data() {
        QTest::addColumn<qint64>("capacity");
        QTest::newRow("refuses the signature") << qint64(0);
        QTest::newRow("refuses the image data") << qint64(200);
        QTest::newRow("refuses the second IDAT") << qint64(1200000);
        // One byte short of the whole file, everything before the last write fits and only that
        // one is refused, so its result has to be checked as well.
        QTest::newRow("refuses IEND") << qint64(encode_png(noise(700, 900, 22)).size() - 1);
    }
    void write_png_reports_a_failing_device() {
        QFETCH(qint64, capacity);
        FullDevice device(capacity);
        // This must be the same picture, seed included, as the one that sets the capacity in the
        // last row; otherwise the device would fill up at another place.
        QVERIFY(!write_png(noise(700, 900, 22), device));
    }

    void write_png_needs_a_writable_device() {
        // The buffer is never opened, so write_png has to report failure for a device that cannot
        // be written to.
        QBuffer closed;
        QVERIFY(!write_png(flat(4, 4, qRgb(1, 1, 1)), closed));
    }

    void encoding_inside_a_write_keeps_both_files_whole() {
        const QImage outer = noise(300, 200, 23);
        const QImage inner = photo_like(120, 80, 24);
        NestingDevice device(inner);
        QVERIFY(write_png(outer, device));
        // Both references are encoded on their own after the nested run, so bytes mixed between
        // the two pictures would show in one comparison or the other.
        QCOMPARE(device.data(), encode_png(outer));
        QCOMPARE(device.inner_png, encode_png(inner));
    }

    void threads_encoding_at_once_agree() {
        // Sizes that grow and shrink so each thread's buffers are reused and replaced.
        const std::vector<QImage> images{noise(640, 480, 30), photo_like(1920, 200, 31), flat(5, 5, qRgb(9, 9, 9)),
                                         translucent(300, 300, QImage::Format_ARGB32_Premultiplied),
                                         photo_like(800, 600, 32, QImage::Format_Grayscale8)};
        // The references are made one after another on this thread before the others start.
        std::vector<QByteArray> expected;
        for (const QImage& image : images)
            expected.push_back(encode_png(image));

        constexpr int kThreads = 4;
        // The outer vector has its final size before any thread starts, and each thread appends
        // only to its own entry, so no lock is needed.
        std::vector<std::vector<QByteArray>> results(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&images, &results, t] {
                for (int round = 0; round < 3; ++round) {
                    // Each thread starts at a different picture: thread 0 at images[0], thread 1
                    // at images[1]. At any moment they are thus likely to need buffers of
                    // different sizes.
                    for (size_t i = 0; i < images.size(); ++i)
                        results[t].push_back(encode_png(images[(i + size_t(t)) % images.size()]));
                    // Thread 0 gives up encoder memory after every round, so its next round has to
                    // manage after a release, while other threads may be in the middle of an
                    // encoding.
                    if (t == 0)
                        release_png_encoder_memory();
                }
            });
        }
        // All threads are joined before the first check: a failing QVERIFY2 returns from the
        // function, and destroying a thread that is still joinable ends the program. It also makes
        // the results complete before they are read.
        for (std::thread& thread : threads)
            thread.join();
        // k counts through all three rounds, 15 results a thread. A round covers all five
        // pictures, so the modulus still fits later ones: for thread 1, k = 6 is the second
        // picture of round two, (6 + 1) % 5 = 2.
        for (int t = 0; t < kThreads; ++t)
            for (size_t k = 0; k < results[t].size(); ++k)
                QVERIFY2(results[t][k] == expected[(k + size_t(t)) % images.size()],
                         qPrintable(QStringLiteral("thread %1, encoding %2").arg(t).arg(k)));
    }
};

// The moc output is included at the end because the Q_OBJECT class is defined in this source file,
// and the generated code needs its full definition.
QTEST_MAIN(TestPngEncoder)
#include "test_png_encoder.moc"
