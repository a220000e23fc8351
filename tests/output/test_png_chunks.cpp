// Extra PNG chunks: the encoder puts them between the image data and IEND where every decoder
// skips them, the search finds them again and refuses damaged or hostile ones, and zlib
// decompression keeps to its limit.
#include "output/png_chunks.h"
#include "output/png_encoder.h"

#include <QImage>
#include <QtTest>

using namespace folvane;

namespace {

QImage small_picture() {
    QImage image(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y, qRgb(40 * x, 60 * y, 90));
    return image;
}

void put_u32(QByteArray& png, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        png[at + i] = char(value >> (24 - 8 * i));
}

// The chunk types of a well-formed file in order.
QList<QByteArray> chunk_types(const QByteArray& png) {
    QList<QByteArray> types;
    for (qsizetype pos = 8; pos + 12 <= png.size();) {
        const quint32 length = quint32(quint8(png[pos])) << 24 | quint32(quint8(png[pos + 1])) << 16 |
                               quint32(quint8(png[pos + 2])) << 8 | quint32(quint8(png[pos + 3]));
        types.append(png.mid(pos + 4, 4));
        pos += 12 + qsizetype(length);
    }
    return types;
}

const QList<QByteArray> kWanted{"fvAN", "fvBS"};

}  // namespace

class TestPngChunks : public QObject {
    Q_OBJECT
private slots:
    // The extra chunks follow the image data, come back byte for byte, and leave the picture as
    // every decoder sees it unchanged.
    void encoded_chunks_come_back() {
        QByteArray binary;
        for (int i = 0; i < 256; ++i)
            binary.append(char(i));
        const QList<PngChunk> extra{{"fvAN", "annotations"}, {"fvBS", binary}, {"fvAN", QByteArray()}};
        const QByteArray png = encode_png(small_picture(), extra);
        QVERIFY(!png.isEmpty());
        const QList<QByteArray> types = chunk_types(png);
        QCOMPARE(types.mid(types.size() - 4), (QList<QByteArray>{"fvAN", "fvBS", "fvAN", "IEND"}));
        QCOMPARE(types.indexOf("IDAT"), types.size() - 5);
        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), small_picture());

        const PngChunkSearch found = find_png_chunks(png, kWanted, 1024);
        QVERIFY(!found.damaged);
        QCOMPARE(found.chunks, extra);
        // Without extra chunks the file is what it always was.
        QCOMPARE(encode_png(small_picture(), {}), encode_png(small_picture()));
    }

    void only_ancillary_types_are_written_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("private, unsafe to copy") << QByteArray("fvAN") << true;
        QTest::newRow("private, safe to copy") << QByteArray("fvAn") << true;
        QTest::newRow("critical") << QByteArray("FvAN") << false;
        QTest::newRow("reserved bit set") << QByteArray("fvaN") << false;
        QTest::newRow("digit") << QByteArray("fv1N") << false;
        QTest::newRow("three letters") << QByteArray("fvA") << false;
        QTest::newRow("five letters") << QByteArray("fvANN") << false;
    }
    void only_ancillary_types_are_written() {
        QFETCH(QByteArray, type);
        QFETCH(bool, accepted);
        QCOMPARE(is_ancillary_chunk_type(type), accepted);
        QCOMPARE(!encode_png(small_picture(), {{type, "x"}}).isEmpty(), accepted);
    }

    // A damaged or hostile chunk is left out and reported; the search never reads past the
    // bytes there are, whatever a length field claims.
    void damaged_chunks_are_refused_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("chunks_left");
        QTest::newRow("flipped data byte") << "flip" << 1;
        QTest::newRow("length claims 2 GB") << "huge" << 0;
        QTest::newRow("length claims 4 GB") << "max" << 0;
        QTest::newRow("file cut inside the chunk") << "cut" << 0;
        QTest::newRow("larger than the limit") << "limit" << 1;
        QTest::newRow("no signature") << "signature" << 0;
    }
    void damaged_chunks_are_refused() {
        QFETCH(QString, damage);
        QFETCH(int, chunks_left);
        QByteArray png = encode_png(small_picture(), {{"fvAN", QByteArray(100, 'a')}, {"fvBS", "base"}});
        const qsizetype at = png.indexOf("fvAN") - 4;  // the chunk's length field
        qsizetype limit = 1024;
        if (damage == "flip")
            png[at + 8 + 50] = 'b';
        else if (damage == "huge")
            put_u32(png, at, 0x7ffffff0u);
        else if (damage == "max")
            put_u32(png, at, 0xffffffffu);
        else if (damage == "cut")
            png.truncate(at + 60);
        else if (damage == "limit")
            limit = 99;
        else if (damage == "signature")
            png[1] = 'X';
        const PngChunkSearch found = find_png_chunks(png, kWanted, limit);
        QVERIFY(found.damaged);
        QCOMPARE(found.chunks.size(), chunks_left);
        for (const PngChunk& chunk : found.chunks)
            QCOMPARE(chunk, (PngChunk{"fvBS", "base"}));
    }

    // Damage in chunks nobody asked for does not matter: their CRCs are not even read.
    void other_chunks_are_not_checked() {
        QByteArray png = encode_png(small_picture(), {{"teXt", "abc"}, {"fvAN", "doc"}});
        png[png.indexOf("teXt") + 5] = 'z';
        const PngChunkSearch found = find_png_chunks(png, kWanted, 1024);
        QVERIFY(!found.damaged);
        QCOMPARE(found.chunks, (QList<PngChunk>{{"fvAN", "doc"}}));
    }

    void zlib_round_trip() {
        QByteArray data;
        for (int i = 0; i < 100000; ++i)
            data.append(char(i * 7 % 251));
        const QByteArray packed = zlib_compress(data);
        QVERIFY(!packed.isEmpty());
        QCOMPARE(zlib_decompress(packed, data.size()), std::optional<QByteArray>(data));
        QCOMPARE(zlib_decompress(zlib_compress(QByteArray()), 0), std::optional<QByteArray>(QByteArray()));
    }

    void zlib_refuses_bad_streams_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qsizetype>("limit");
        // 64 MB of zeros packs into some 64 KB: it must not be unpacked past the limit.
        const QByteArray bomb = zlib_compress(QByteArray(64 << 20, '\0'));
        const QByteArray good = zlib_compress("hello editable world");
        QTest::newRow("bomb over the limit") << bomb << qsizetype(1 << 20);
        QTest::newRow("one byte over the limit") << good << qsizetype(19);
        QTest::newRow("trailing bytes") << good + "xx" << qsizetype(1024);
        QTest::newRow("cut short") << good.left(good.size() - 3) << qsizetype(1024);
        QTest::newRow("not zlib") << QByteArray("plain text, no stream") << qsizetype(1024);
        QTest::newRow("empty") << QByteArray() << qsizetype(1024);
    }
    void zlib_refuses_bad_streams() {
        QFETCH(QByteArray, stream);
        QFETCH(qsizetype, limit);
        QVERIFY(!zlib_decompress(stream, limit).has_value());
    }
};

QTEST_GUILESS_MAIN(TestPngChunks)
#include "test_png_chunks.moc"
