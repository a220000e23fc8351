#pragma once
// Text recognition (OCR) of a screenshot, behind a small interface: the editor's "Copy Text"
// turns the image into plain text for the clipboard, "Redact Secrets" reads its words with their
// boxes.  The engine is Tesseract with the language data installed on the system (Debian:
// tesseract-ocr-eng and friends); every installed language is used at once.  Reading a 1920 x 1080
// screen takes seconds: never on the GUI thread.

#include "output/recognized_word.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace folvane {

struct TextRecognition {
    QString text;   // the recognised lines, trimmed; empty when nothing was recognised
    QString error;  // why recognition could not run at all, one sentence; empty on success
};

struct WordRecognition {
    QList<RecognizedWord> words;  // in reading order; empty when nothing was recognised
    QString error;                // why recognition could not run at all, one sentence; empty on success
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The installed languages the engine uses ("eng", "deu", ...); empty when none is installed.
    virtual QStringList languages() const = 0;
    // Any thread; one call at a time per recognizer.
    virtual TextRecognition recognize(const QImage& image) = 0;
    // The words with their boxes in `image`'s pixels.  Any thread; one call at a time.
    virtual WordRecognition recognize_words(const QImage& image) = 0;
};

// The Tesseract recognizer, reading its language data from $TESSDATA_PREFIX when that is set,
// else from the usual system folders.
std::unique_ptr<TextRecognizer> make_text_recognizer();

// The language names of the "<lang>.traineddata" files among `file_names`, sorted, without
// Tesseract's own non-languages ("osd", "equ").
QStringList traineddata_languages(const QStringList& file_names);

// The recognised text as the clipboard gets it: each line trimmed at its end, runs of empty
// lines squeezed to one, no empty lines at the start or end.
QString tidy_recognised_text(const QString& text);

// Makes the image on a pool thread (`make_image` must touch no GUI object), runs
// make_text_recognizer()->recognize() on it there and returns at once.  `on_done` runs later on
// the GUI thread with `receiver`, or a null receiver when that object was destroyed meanwhile.
void recognize_text_in_background(std::function<QImage()> make_image, QObject* receiver,
                                  std::function<void(QObject* receiver, const TextRecognition&)> on_done);

}  // namespace folvane
