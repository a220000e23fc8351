// Text recognition: which installed files count as languages, how the recognised text is
// tidied for the clipboard, and the real engine reading a rendered line (with the language data
// of the system, and without any).
#include "common/text_line_image.h"
#include "output/text_recognition.h"

#include <QTemporaryDir>
#include <QtTest>

class TestTextRecognition : public QObject {
    Q_OBJECT

private slots:
    void languages_from_file_names_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("languages");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("sorted") << QStringList{"eng.traineddata", "deu.traineddata"} << QStringList{"deu", "eng"};
        QTest::newRow("osd and equ are no languages")
            << QStringList{"osd.traineddata", "equ.traineddata", "fra.traineddata"} << QStringList{"fra"};
        QTest::newRow("scripts and variants")
            << QStringList{"chi_sim.traineddata", "script-Latin.traineddata"} << QStringList{"chi_sim", "script-Latin"};
        QTest::newRow("other files") << QStringList{"pdf.ttf", "eng.traineddata.bak", "configs", ".traineddata"}
                                     << QStringList{};
    }
    void languages_from_file_names() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, languages);
        QCOMPARE(folvane::traineddata_languages(files), languages);
    }

    void tidy_text_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("tidy");
        QTest::newRow("engine's trailing form feed and blank lines") << "Hello world\n\n\f"
                                                                     << "Hello world";
        QTest::newRow("line ends trimmed, inner runs squeezed") << "\n a  \n\n\n\nb\t\n"
                                                                << " a\n\nb";
        QTest::newRow("only space") << " \n \n"
                                    << "";
    }
    void tidy_text() {
        QFETCH(QString, raw);
        QFETCH(QString, tidy);
        QCOMPARE(folvane::tidy_recognised_text(raw), tidy);
    }

    void reads_a_rendered_line() {
        const auto recognizer = folvane::make_text_recognizer();
        QVERIFY2(recognizer->languages().contains("eng"), "tesseract-ocr-eng is not installed");
        const QImage image = folvane::text_line_image();
        const folvane::TextRecognition result = recognizer->recognize(image);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.text, folvane::kTextLine);
    }

    void without_language_data_says_what_to_install() {
        QTemporaryDir empty;
        qputenv("TESSDATA_PREFIX", QFile::encodeName(empty.path()));
        const auto recognizer = folvane::make_text_recognizer();
        qunsetenv("TESSDATA_PREFIX");
        QVERIFY(recognizer->languages().isEmpty());
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        const folvane::TextRecognition result = recognizer->recognize(image);
        QVERIFY2(result.error.contains("tesseract-ocr-eng"), qPrintable(result.error));
        QVERIFY(result.text.isEmpty());
    }
};

QTEST_MAIN(TestTextRecognition)
#include "test_text_recognition.moc"
