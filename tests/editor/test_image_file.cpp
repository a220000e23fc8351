// Reading image files to edit: plain PNG and JPEG pictures, and the files that cannot be opened,
// each with one sentence that names the file.
#include "editor/image_file.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace folvane;

namespace {

QImage sample_picture() {
    QImage image(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(30 * x, 40 * y, 200));
    return image;
}

QByteArray encoded(const QImage& image, const char* format,
                   QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transform);
    writer.write(image);
    return bytes;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestImageFile : public QObject {
    Q_OBJECT
private slots:
    void plain_png_is_the_whole_picture() {
        QTemporaryDir dir;
        const QString path = dir.filePath("shot.png");
        QVERIFY(write_file(path, encoded(sample_picture(), "png")));
        const ImageFileContents contents = read_image_file(path);
        QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
        QCOMPARE(contents.image.convertToFormat(QImage::Format_RGB32), sample_picture());
        QVERIFY(contents.annotations.isEmpty());
        QCOMPARE(contents.next_number, 1);
        QVERIFY(contents.notice.isEmpty());
    }

    // A photo taken sideways opens the way every viewer shows it.
    void jpeg_is_turned_upright() {
        const ImageFileContents contents = read_image_bytes(
            encoded(sample_picture(), "jpeg", QImageIOHandler::TransformationRotate90), QStringLiteral("photo.jpg"));
        QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
        QCOMPARE(contents.image.size(), QSize(5, 7));
        QVERIFY(contents.notice.isEmpty());
    }

    // The kind is told by the bytes, not by the name.
    void kind_comes_from_the_bytes() {
        const ImageFileContents contents = read_image_bytes(encoded(sample_picture(), "png"), "named.jpg");
        QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
        QCOMPARE(contents.image.size(), QSize(7, 5));
    }

    void unreadable_files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");  // what the file holds; "<dir>" for a folder, "<none>" for nothing
        QTest::addColumn<QString>("reason");
        const QByteArray png = encoded(sample_picture(), "png");
        QTest::newRow("missing") << "missing.png" << QByteArray("<none>") << "no such file";
        QTest::newRow("folder") << "folder.png" << QByteArray("<dir>") << "not a file";
        QTest::newRow("empty") << "empty.png" << QByteArray() << "not a PNG or JPEG";
        QTest::newRow("text") << "notes.png" << QByteArray("hello\n") << "not a PNG or JPEG";
        QTest::newRow("bmp") << "bitmap.png" << encoded(sample_picture(), "bmp") << "not a PNG or JPEG";
        QTest::newRow("PNG signature only") << "cut.png" << png.left(8) << "cannot be decoded";
        QTest::newRow("PNG header without pixels") << "cut2.png" << png.left(40) << "cannot be decoded";
    }
    void unreadable_files() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (bytes == "<dir>")
            QVERIFY(QDir(dir.path()).mkdir(name));
        else if (bytes != "<none>")
            QVERIFY(write_file(path, bytes));
        const ImageFileContents contents = read_image_file(path);
        QVERIFY(contents.image.isNull());
        QVERIFY(!contents.ok());
        QVERIFY2(contents.error.contains(path), qPrintable(contents.error));
        QVERIFY2(contents.error.contains(reason), qPrintable(contents.error));
        QVERIFY(!contents.error.contains('\n'));
    }

    // A huge file is refused by its size, before it is read: a sparse file costs no disk.
    void oversized_file_is_refused_unread() {
        QTemporaryDir dir;
        const QString path = dir.filePath("huge.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(encoded(sample_picture(), "png")) > 0);
        QVERIFY(file.resize(kMaxImageFileBytes + 1));
        file.close();
        const ImageFileContents contents = read_image_file(path);
        QVERIFY(contents.image.isNull());
        QVERIFY2(contents.error.contains("larger than"), qPrintable(contents.error));
    }

    // A PNG whose header claims an enormous picture is refused without allocating it.
    void enormous_dimensions_are_refused() {
        QByteArray png = encoded(sample_picture(), "png");
        // IHDR's width and height sit at bytes 16..23; the CRC after them no longer matches, so
        // put a correct one in.
        const QByteArray huge = QByteArray::fromHex("0000c3500000c350");  // 50000 x 50000
        png.replace(16, 8, huge);
        const quint32 crc = [&] {
            quint32 c = 0xffffffffu;
            for (int i = 12; i < 29; ++i) {
                c ^= quint8(png[i]);
                for (int bit = 0; bit < 8; ++bit)
                    c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
            }
            return ~c;
        }();
        for (int i = 0; i < 4; ++i)
            png[29 + i] = char(crc >> (24 - 8 * i));
        const ImageFileContents contents = read_image_bytes(png, "big.png");
        QVERIFY(contents.image.isNull());
        QVERIFY2(contents.error.contains("big.png"), qPrintable(contents.error));
    }
};

QTEST_GUILESS_MAIN(TestImageFile)
#include "test_image_file.moc"
