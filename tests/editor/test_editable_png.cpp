// Editable PNG files: the annotations and the base picture come back exactly, nothing that a
// blur or redaction hid can be found anywhere in the file, and files from a newer version or
// with damaged annotations open as their picture with a notice.
#include "editor/editable_png.h"
#include "editor/image_file.h"
#include "output/png_encoder.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QtTest>

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

using namespace folvane;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
const QRect kSecret(16, 12, 32, 24);  // random noise: the pixels a redaction must destroy

QImage screenshot_with_secret() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixel(x, y, qRgb(3 * x, 4 * y, 128));
    QRandomGenerator noise(34);
    for (int y = kSecret.top(); y <= kSecret.bottom(); ++y)
        for (int x = kSecret.left(); x <= kSecret.right(); ++x)
            image.setPixel(x, y, 0xff000000u | (noise.generate() & 0xffffffu));
    return image;
}

// Every kind of annotation, with doubles that a decimal round trip could lose.
QList<Annotation> every_kind() {
    return {
        Annotation(Tool::Arrow, QColor(12, 34, 56, 78), 4, {QPointF(0.1, 1.0 / 3), QPointF(60.000000000000007, 40)}),
        Annotation(Tool::Pen, QColor::fromRgba64(1, 2, 3, 65535), 2,
                   {QPointF(1e-7, 2.5), QPointF(12345.678901234567, -0.0), QPointF(3, 3)}),
        Annotation(Tool::Rect, Qt::red, 6, {QPointF(2, 2), QPointF(20, 10)}, {}, 24, 0, true),
        Annotation(Tool::Line, Qt::blue, 9, {QPointF(5, 40), QPointF(30, 44)}),
        Annotation(Tool::Ellipse, Qt::green, 14, {QPointF(40, 2), QPointF(60, 12)}),
        Annotation(Tool::Marker, QColor(255, 255, 0), 6, {QPointF(1, 46), QPointF(30, 46.5)}),
        Annotation(Tool::Text, Qt::white, 4, {QPointF(4, 30)}, QStringLiteral("two\nlines \u00e9\u6f22 \U0001F600"),
                   22),
        Annotation(Tool::TextBold, Qt::black, 9, {QPointF(30, 20)}, QStringLiteral("bold"), 40),
        Annotation(Tool::Number, Qt::magenta, 4, {QPointF(50, 30)}, {}, 24, 7),
    };
}

// True when both lists hold the same annotations with bit-identical coordinates (QPointF's own
// comparison is fuzzy).
bool same_exactly(const QList<Annotation>& a, const QList<Annotation>& b) {
    if (a != b)
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        for (qsizetype j = 0; j < a[i].points.size(); ++j) {
            const double xa = a[i].points[j].x(), ya = a[i].points[j].y();
            const double xb = b[i].points[j].x(), yb = b[i].points[j].y();
            if (std::memcmp(&xa, &xb, sizeof xa) != 0 || std::memcmp(&ya, &yb, sizeof ya) != 0)
                return false;
        }
    }
    return true;
}

QImage rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// Every zlib stream that starts anywhere in `bytes`, decompressed (up to 16 MB each).
QList<QByteArray> zlib_streams_in(const QByteArray& bytes) {
    QList<QByteArray> streams;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    QByteArray out(16 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i + 2 < bytes.size(); ++i) {
        const quint8 cmf = quint8(bytes[i]);
        const quint8 flg = quint8(bytes[i + 1]);
        if ((cmf & 0x0f) != 8 || (cmf * 256 + flg) % 31 != 0)
            continue;
        size_t in_used = 0;
        size_t out_size = 0;
        if (libdeflate_zlib_decompress_ex(d, bytes.constData() + i, size_t(bytes.size() - i), out.data(),
                                          size_t(out.size()), &in_used, &out_size) == LIBDEFLATE_SUCCESS)
            streams.append(out.left(qsizetype(out_size)));
    }
    libdeflate_free_decompressor(d);
    return streams;
}

// PNG scanlines of `width` pixels of `channels` bytes with their filters undone; empty when the
// data cannot be such rows.
QByteArray unfiltered_rows(const QByteArray& data, int width, int channels) {
    const qsizetype row = qsizetype(width) * channels;
    if (data.isEmpty() || data.size() % (row + 1) != 0)
        return {};
    QByteArray out;
    QByteArray above(row, '\0');
    for (qsizetype pos = 0; pos < data.size(); pos += row + 1) {
        const int filter = quint8(data[pos]);
        if (filter > 4)
            return {};
        QByteArray cur(row, '\0');
        for (qsizetype x = 0; x < row; ++x) {
            const int raw = quint8(data[pos + 1 + x]);
            const int a = x >= channels ? quint8(cur[x - channels]) : 0;
            const int b = quint8(above[x]);
            const int c = x >= channels ? quint8(above[x - channels]) : 0;
            int predictor = 0;
            if (filter == 1)
                predictor = a;
            else if (filter == 2)
                predictor = b;
            else if (filter == 3)
                predictor = (a + b) / 2;
            else if (filter == 4) {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            cur[x] = char(raw + predictor);
        }
        out += cur;
        above = cur;
    }
    return out;
}

// Runs of eight secret pixels from several rows, as RGB bytes and as 32-bit pixels in memory.
QList<QByteArray> secret_needles(const QImage& shot) {
    QList<QByteArray> needles;
    for (int y = kSecret.top() + 2; y < kSecret.bottom(); y += 5) {
        QByteArray rgb;
        for (int x = kSecret.left() + 4; x < kSecret.left() + 12; ++x) {
            const QRgb p = shot.pixel(x, y);
            rgb += char(qRed(p));
            rgb += char(qGreen(p));
            rgb += char(qBlue(p));
        }
        needles.append(rgb);
        needles.append(QByteArray(reinterpret_cast<const char*>(shot.constScanLine(y)) + 4 * (kSecret.left() + 4), 32));
    }
    return needles;
}

// Where a secret run shows up in `file`: in its bytes, in any zlib stream in it, or in any
// stream read as the image rows of a kWidth-wide picture; "" when nowhere.
QString where_secret_is(const QByteArray& file, const QImage& shot) {
    const QList<QByteArray> needles = secret_needles(shot);
    QList<std::pair<QString, QByteArray>> haystacks{{"file bytes", file}};
    for (const QByteArray& stream : zlib_streams_in(file)) {
        haystacks.append({"a zlib stream", stream});
        for (const int channels : {1, 3, 4})
            haystacks.append(
                {QStringLiteral("image rows of %1 channels").arg(channels), unfiltered_rows(stream, kWidth, channels)});
    }
    for (const auto& [where, bytes] : haystacks)
        for (const QByteArray& needle : needles)
            if (bytes.contains(needle))
                return where;
    return {};
}

// The file Save writes for `scene`; `picture` receives the flattened picture it shows.
QByteArray editable_file(const ExportScene& scene, QImage* shown = nullptr) {
    const QImage picture = flatten(scene);
    if (shown)
        *shown = picture;
    const QList<PngChunk> chunks = editable_png_chunks(scene, picture);
    if (chunks.isEmpty())
        return {};
    return encode_png(picture, chunks);
}

QList<Tool> pixel_hiding_tools() {
    QList<Tool> tools;
    for (const ToolRow& row : tool_table())
        if (hides_pixels(row.tool))
            tools.append(row.tool);
    return tools;
}

QByteArray document_json(const QByteArray& json, quint32 version = kEditableFormatVersion) {
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out += char(version >> (24 - 8 * i));
    return out + zlib_compress(json);
}

ExportScene every_kind_scene() { return ExportScene{screenshot_with_secret(), every_kind(), {}, 8}; }

// A valid one-annotation document over every_kind_scene()'s base picture, with `annotation`
// spliced in.
QByteArray json_with(const QByteArray& annotation) {
    const quint32 crc = pixels_crc32(flatten_base(every_kind_scene()));
    return "{\"width\":" + QByteArray::number(kWidth) + ",\"height\":" + QByteArray::number(kHeight) +
           ",\"next_number\":1,\"base_crc32\":" + QByteArray::number(crc) + ",\"annotations\":[" + annotation + "]}";
}

const QByteArray kGoodAnnotation =
    R"({"tool":"rect","color":[65535,0,0,65535],"width":4,"points":[[1,2],[30,20]],"text":"","font_size":24,"number":0,"filled":false})";

}  // namespace

class TestEditablePng : public QObject {
    Q_OBJECT
private slots:
    // Written and read back: the same annotations, bit for bit, the same badge counter, the base
    // picture as flatten_base() made it, and the file's own picture is the normal export.
    void round_trip_data() {
        QTest::addColumn<QList<Annotation>>("annotations");
        QTest::addColumn<int>("next_number");
        QTest::newRow("every kind") << every_kind() << 8;
        QTest::newRow("with a blur") << (every_kind() << Annotation(Tool::Blur, Qt::red, 4,
                                                                    {kSecret.topLeft(), kSecret.bottomRight()}))
                                     << 8;
        QTest::newRow("no annotations") << QList<Annotation>() << 1;
    }
    void round_trip() {
        QFETCH(QList<Annotation>, annotations);
        QFETCH(int, next_number);
        const ExportScene scene{screenshot_with_secret(), annotations, {}, next_number};
        QImage picture;
        const QByteArray file = editable_file(scene, &picture);
        QVERIFY(!file.isEmpty());

        // Every decoder shows the flattened picture, the normal export.
        QImage shown;
        QVERIFY(shown.loadFromData(file, "PNG"));
        QCOMPARE(rgb32(shown), picture);
        QCOMPARE(shown.size(), QSize(kWidth, kHeight));

        const ImageFileContents contents = read_image_bytes(file, "shot.png");
        QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
        QVERIFY2(contents.notice.isEmpty(), qPrintable(contents.notice));
        QVERIFY(same_exactly(contents.annotations, annotations));
        QCOMPARE(contents.next_number, next_number);
        QCOMPARE(rgb32(contents.image), flatten_base(scene));
        // Without pixel-hiding annotations, reopening reproduces the picture exactly.
        if (!std::any_of(annotations.begin(), annotations.end(),
                         [](const Annotation& a) { return hides_pixels(a.tool); }))
            QCOMPARE(flatten(ExportScene{contents.image, contents.annotations, {}, 1}), flatten(scene));
    }

    // Nothing of the pixels under a pixel-hiding annotation is in the file: not in its bytes, not
    // in any zlib stream in it, not in any stream read as image rows.  Other annotations lie
    // over the area too, so the base picture differs from the file's picture there.
    void hidden_pixels_are_nowhere_in_the_file_data() {
        QTest::addColumn<Tool>("tool");
        for (const Tool tool : pixel_hiding_tools())
            QTest::newRow(qPrintable(tool_id(tool))) << tool;
    }
    void hidden_pixels_are_nowhere_in_the_file() {
        QFETCH(Tool, tool);
        const QImage shot = screenshot_with_secret();
        // The search finds the secret where it is.
        QCOMPARE(where_secret_is(encode_png(shot), shot), QStringLiteral("image rows of 3 channels"));

        QList<Annotation> annotations = every_kind();
        const QRect area = kSecret.adjusted(-2, -2, 2, 2);
        annotations.insert(2, Annotation(tool, Qt::black, 6, {area.topLeft(), area.bottomRight()}));
        annotations.append(Annotation(Tool::Text, Qt::yellow, 2, {QPointF(18, 24)}, QStringLiteral("over"), 16));
        const ExportScene scene{shot, annotations, {}, 8};
        const QByteArray file = editable_file(scene);
        QVERIFY(!file.isEmpty());
        QVERIFY(file.contains(kBaseChunk));
        const QString where = where_secret_is(file, shot);
        QVERIFY2(where.isEmpty(), qPrintable("a hidden pixel run is in " + where));
        // Nor in the base picture a reader puts together from the file, and the annotation is
        // still there to edit.
        const ImageFileContents contents = read_image_bytes(file, "shot.png");
        QCOMPARE(contents.annotations, annotations);
        QCOMPARE(where_secret_is(encode_png(rgb32(contents.image)), shot), QString());
    }

    // Files from a newer version, or whose annotations are damaged, open as their own picture
    // with a notice; they never fail to open and never crash.
    void unusable_annotations_open_as_the_picture_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("notice");
        const QString newer = "newer version";
        const QString damaged = "damaged";
        QTest::newRow("a document written by hand is read") << "hand-made" << QString();
        QTest::newRow("format version 2") << "version 2" << newer;
        QTest::newRow("format version 2^32-1") << "version max" << newer;
        QTest::newRow("a tool this program lacks") << "unknown tool" << newer;
        QTest::newRow("version 0") << "version 0" << damaged;
        QTest::newRow("annotations chunk CRC") << "flip fvAN" << damaged;
        QTest::newRow("base chunk CRC") << "flip fvBS" << damaged;
        QTest::newRow("no base chunk") << "drop fvBS" << damaged;
        QTest::newRow("two annotations chunks") << "twice fvAN" << damaged;
        QTest::newRow("base of another size") << "small base" << damaged;
        QTest::newRow("base that is no PNG") << "garbage base" << damaged;
        QTest::newRow("picture changed, chunks kept") << "other picture" << damaged;
        QTest::newRow("base CRC differs") << "base crc" << damaged;
        QTest::newRow("document of another size") << "wide document" << damaged;
        QTest::newRow("not zlib") << "raw json" << damaged;
        QTest::newRow("not JSON") << "not json" << damaged;
        QTest::newRow("JSON array") << "array" << damaged;
        QTest::newRow("colour out of range") << "colour" << damaged;
        QTest::newRow("point is text") << "point text" << damaged;
        QTest::newRow("point is infinite") << "point huge" << damaged;
        QTest::newRow("width is negative") << "width" << damaged;
        QTest::newRow("a crop annotation") << "crop" << damaged;
        QTest::newRow("missing field") << "missing" << damaged;
        QTest::newRow("deeply nested") << "nested" << damaged;
        QTest::newRow("decompression bomb") << "bomb" << damaged;
        // Every PNG decoder refuses this file; it is an error, not a crash.
        QTest::newRow("length field claims 2 GB") << "huge length"
                                                  << "error";
    }
    void unusable_annotations_open_as_the_picture() {
        QFETCH(QString, change);
        QFETCH(QString, notice);
        const QImage picture = flatten(every_kind_scene());
        const QList<PngChunk> good = editable_png_chunks(every_kind_scene(), picture);
        QCOMPARE(good.size(), 2);
        QByteArray document = good[0].data;
        QByteArray base = good[1].data;
        QList<PngChunk> chunks;
        QImage other_base(kWidth, kHeight / 2, QImage::Format_RGB32);
        other_base.fill(Qt::gray);
        auto put_version = [&](quint32 v) {
            for (int i = 0; i < 4; ++i)
                document[i] = char(v >> (24 - 8 * i));
        };
        if (change == "version 2")
            put_version(2);
        else if (change == "version max")
            put_version(0xffffffffu);
        else if (change == "version 0")
            put_version(0);
        else if (change == "hand-made")
            document = document_json(json_with(kGoodAnnotation));
        else if (change == "base crc")
            document =
                document_json(json_with(kGoodAnnotation).replace("\"base_crc32\":", "\"base_crc32\":0,\"was\":"));
        else if (change == "unknown tool")
            document = document_json(json_with(QByteArray(kGoodAnnotation).replace("\"rect\"", "\"hologram\"")));
        else if (change == "small base")
            base = encode_png(other_base);
        else if (change == "garbage base")
            base = "not a png at all";
        else if (change == "wide document")
            document = document_json(json_with(kGoodAnnotation).replace("\"width\":64", "\"width\":65"));
        else if (change == "raw json")
            document = QByteArray::fromHex("00000001") + json_with(kGoodAnnotation);
        else if (change == "not json")
            document = document_json("{\"width\": 64, oops");
        else if (change == "array")
            document = document_json("[1, 2, 3]");
        else if (change == "colour")
            document =
                document_json(json_with(QByteArray(kGoodAnnotation).replace("[65535,0,0,65535]", "[65536,0,0,1]")));
        else if (change == "point text")
            document = document_json(json_with(QByteArray(kGoodAnnotation).replace("[1,2]", "[\"1\",2]")));
        else if (change == "point huge")
            document = document_json(json_with(QByteArray(kGoodAnnotation).replace("[1,2]", "[1e400,2]")));
        else if (change == "width")
            document = document_json(json_with(QByteArray(kGoodAnnotation).replace("\"width\":4", "\"width\":-4")));
        else if (change == "crop")
            document = document_json(json_with(QByteArray(kGoodAnnotation).replace("\"rect\"", "\"crop\"")));
        else if (change == "missing")
            document = document_json(json_with(QByteArray(kGoodAnnotation).replace(",\"filled\":false", "")));
        else if (change == "nested")
            document = document_json(QByteArray(1 << 20, '['));
        else if (change == "bomb")
            document = document_json(json_with(kGoodAnnotation + "," + QByteArray(32 << 20, ' ') + kGoodAnnotation));
        chunks = {{kAnnotationsChunk, document}, {kBaseChunk, base}};
        if (change == "drop fvBS")
            chunks.removeLast();
        if (change == "twice fvAN")
            chunks.append(chunks.first());
        QImage shown = picture;
        if (change == "other picture")
            shown.setPixel(3, 3, qRgb(1, 2, 3));
        QByteArray file = encode_png(shown, chunks);
        QVERIFY(!file.isEmpty());
        if (change.startsWith("flip ")) {
            const qsizetype at = file.indexOf(change.mid(5).toLatin1()) + 4;
            file[at + 10] = char(file[at + 10] ^ 0x40);
        }
        if (change == "huge length") {
            const qsizetype at = file.indexOf(kAnnotationsChunk) - 4;
            file[at] = char(0x7f);
        }

        const ImageFileContents contents = read_image_bytes(file, "shot.png");
        if (notice == "error") {
            QVERIFY2(contents.error.contains("shot.png"), qPrintable(contents.error));
            QVERIFY(contents.annotations.isEmpty());
            return;
        }
        QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
        if (notice.isEmpty()) {  // the control: the same document, untouched, is used
            QVERIFY2(contents.notice.isEmpty(), qPrintable(contents.notice));
            QCOMPARE(contents.annotations.size(), 1);
            QCOMPARE(rgb32(contents.image), flatten_base(every_kind_scene()));
            return;
        }
        QVERIFY2(contents.notice.contains(notice), qPrintable(contents.notice));
        QCOMPARE(rgb32(contents.image), rgb32(shown));
        QVERIFY(contents.annotations.isEmpty());
        QCOMPARE(contents.next_number, 1);
    }

    // The document alone: what a current file holds reads back as it was written.
    void document_keeps_badge_counter_and_size() {
        const QByteArray data = encode_annotations_document(every_kind(), 12, QSize(1920, 1080), 0xfedcba98u);
        const AnnotationsDocument doc = decode_annotations_document(data);
        QCOMPARE(doc.status, AnnotationsDocument::Status::Ok);
        QVERIFY(same_exactly(doc.annotations, every_kind()));
        QCOMPARE(doc.next_number, 12);
        QCOMPARE(doc.picture_size, QSize(1920, 1080));
        QCOMPARE(doc.base_crc32, 0xfedcba98u);
    }
};

QTEST_MAIN(TestEditablePng)
#include "test_editable_png.moc"
