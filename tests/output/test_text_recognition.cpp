// Text recognition: which installed files count as languages, how the recognised text is
// tidied for the clipboard, and the real engine reading a rendered line as text and as words
// with boxes (with the language data of the system, and without any).
#include "common/text_line_image.h"
#include "output/text_recognition.h"

#include <QTemporaryDir>

#include <QtTest>
#include <algorithm>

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

    // The words of a rendered line, each with a box in the image's own pixels (recognition reads
    // a picture scaled up) around its ink: every dark pixel lies in one box, and each box is
    // no more than a pixel or two larger than the ink in it.
    void reads_words_with_their_boxes() {
        const auto recognizer = folvane::make_text_recognizer();
        QVERIFY2(recognizer->languages().contains("eng"), "tesseract-ocr-eng is not installed");
        const QImage image = folvane::text_line_image();
        const folvane::WordRecognition result = recognizer->recognize_words(image);
        QCOMPARE(result.error, QString());
        QStringList texts;
        for (const folvane::RecognizedWord& word : result.words) {
            texts.append(word.text);
            QCOMPARE(word.line, 0);
        }
        QCOMPARE(texts, folvane::kTextLine.split(QLatin1Char(' ')));
        const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
        for (const folvane::RecognizedWord& word : result.words) {
            QRect ink;
            for (int y = word.box.top(); y <= word.box.bottom(); ++y)
                for (int x = word.box.left(); x <= word.box.right(); ++x)
                    if (dark(x, y))
                        ink |= QRect(x, y, 1, 1);
            const QMargins slack(2, 2, 2, 2);
            QVERIFY2(ink.marginsAdded(slack).contains(word.box),
                     qPrintable(QStringLiteral("%1: box %2,%3 %4x%5, ink %6,%7 %8x%9")
                                    .arg(word.text)
                                    .arg(word.box.x())
                                    .arg(word.box.y())
                                    .arg(word.box.width())
                                    .arg(word.box.height())
                                    .arg(ink.x())
                                    .arg(ink.y())
                                    .arg(ink.width())
                                    .arg(ink.height())));
        }
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (dark(x, y))
                    QVERIFY2(std::any_of(result.words.begin(), result.words.end(),
                                         [&](const folvane::RecognizedWord& w) { return w.box.contains(x, y); }),
                             qPrintable(QStringLiteral("ink at %1,%2 outside every box").arg(x).arg(y)));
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
        const folvane::WordRecognition words = recognizer->recognize_words(image);
        QCOMPARE(words.error, result.error);
        QVERIFY(words.words.isEmpty());
    }
};

QTEST_MAIN(TestTextRecognition)
#include "test_text_recognition.moc"
