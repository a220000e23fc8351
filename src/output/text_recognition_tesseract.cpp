#include "base/logging.h"
#include "output/pool_task.h"
#include "output/text_recognition.h"

#include <QDir>
#include <QRegularExpression>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>

namespace folvane {

namespace {

// Screen text is small for Tesseract, which reads best at capital heights of 20 pixels and
// more: images of ordinary screen size are scaled up by this factor first.
constexpr int kUpscale = 2;
constexpr int kMaxUpscaledSide = 8000;

QStringList tessdata_candidates() {
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return {prefix, QDir(prefix).filePath(QStringLiteral("tessdata"))};
    return {QStringLiteral("/usr/share/tesseract-ocr/5/tessdata"),
            QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata"), QStringLiteral("/usr/share/tessdata"),
            QStringLiteral("/usr/local/share/tessdata"), QStringLiteral("/opt/homebrew/share/tessdata")};
}

class TesseractRecognizer final : public TextRecognizer {
public:
    TesseractRecognizer() {
        for (const QString& folder : tessdata_candidates()) {
            const QStringList found = traineddata_languages(QDir(folder).entryList(QDir::Files));
            if (!found.isEmpty()) {
                folder_ = folder;
                languages_ = found;
                break;
            }
        }
    }

    QStringList languages() const override { return languages_; }

    TextRecognition recognize(const QImage& image) override {
        tesseract::TessBaseAPI api;
        int upscale = 1;
        if (const QString error = read(api, image, &upscale); !error.isEmpty())
            return {{}, error};
        std::unique_ptr<char[]> text(api.GetUTF8Text());
        api.End();
        if (!text)
            return {{}, QStringLiteral("Text recognition failed")};
        return {tidy_recognised_text(QString::fromUtf8(text.get())), {}};
    }

    WordRecognition recognize_words(const QImage& image) override {
        tesseract::TessBaseAPI api;
        int upscale = 1;
        if (const QString error = read(api, image, &upscale); !error.isEmpty())
            return {{}, error};
        const double scale = 1.0 / upscale;
        WordRecognition result;
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        int line = -1;
        for (bool more = it != nullptr && !it->Empty(tesseract::RIL_WORD); more; more = it->Next(tesseract::RIL_WORD)) {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                ++line;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            const QString word = text ? QString::fromUtf8(text.get()).trimmed() : QString();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (word.isEmpty() || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            // Tesseract's right and bottom lie just outside the word; rounded outwards, the box
            // in the image's own pixels covers every pixel of the upscaled one.
            const QPoint top_left(int(std::floor(left * scale)), int(std::floor(top * scale)));
            const QPoint past(int(std::ceil(right * scale)), int(std::ceil(bottom * scale)));
            const QRect box = QRect(top_left, past - QPoint(1, 1)) & image.rect();
            result.words.append(RecognizedWord{word, box, std::max(line, 0)});
        }
        api.End();
        return result;
    }

private:
    QString folder_;
    QStringList languages_;

    // Runs the recognition of `image` in `api`, whose results are then ready to read, in pixels
    // of the image scaled up by `upscale`; the reason when it cannot run.
    QString read(tesseract::TessBaseAPI& api, const QImage& image, int* upscale) const {
        if (languages_.isEmpty()) {
            return QStringLiteral(
                "No text recognition language is installed (on Debian and Ubuntu: "
                "sudo apt install tesseract-ocr-eng)");
        }
        QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        *upscale = std::max(gray.width(), gray.height()) * kUpscale <= kMaxUpscaledSide ? kUpscale : 1;
        if (*upscale != 1)
            gray = gray.scaled(gray.size() * *upscale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

        const QByteArray folder = QFile::encodeName(folder_);
        const QByteArray languages = languages_.join(QLatin1Char('+')).toUtf8();
        if (api.Init(folder.constData(), languages.constData()) != 0)
            return QStringLiteral("Text recognition could not load its data from %1").arg(folder_);
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        api.SetSourceResolution(144);
        if (api.Recognize(nullptr) != 0)
            return QStringLiteral("Text recognition failed");
        return {};
    }
};

}  // namespace

std::unique_ptr<TextRecognizer> make_text_recognizer() { return std::make_unique<TesseractRecognizer>(); }

QStringList traineddata_languages(const QStringList& file_names) {
    static const QRegularExpression kTraineddataName(QStringLiteral("^([A-Za-z0-9_-]+)\\.traineddata$"));
    QStringList languages;
    for (const QString& name : file_names) {
        const QRegularExpressionMatch m = kTraineddataName.match(name);
        if (m.hasMatch() && m.captured(1) != QLatin1String("osd") && m.captured(1) != QLatin1String("equ"))
            languages.append(m.captured(1));
    }
    languages.sort();
    return languages;
}

QString tidy_recognised_text(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString kept = line;
        while (!kept.isEmpty() && kept.back().isSpace())
            kept.chop(1);
        if (kept.isEmpty() && (lines.isEmpty() || lines.back().isEmpty()))
            continue;
        lines.append(kept);
    }
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

void recognize_text_in_background(std::function<QImage()> make_image, QObject* receiver,
                                  std::function<void(QObject*, const TextRecognition&)> on_done) {
    run_on_pool_thread<TextRecognition>(
        [make_image = std::move(make_image)] {
            TextRecognition result;
            try {
                const QImage image = make_image();
                if (image.isNull())
                    result.error = QStringLiteral("The image could not be rendered");
                else
                    result = make_text_recognizer()->recognize(image);
            } catch (...) {
                log_current_exception(lcEditor(), QtWarningMsg, QStringLiteral("Text recognition failed"));
                result.error = QStringLiteral("Text recognition failed");
            }
            return result;
        },
        receiver, std::move(on_done));
}

}  // namespace folvane
