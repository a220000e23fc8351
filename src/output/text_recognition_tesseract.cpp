#include "base/logging.h"
#include "output/text_recognition.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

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
        if (languages_.isEmpty()) {
            return {{},
                    QStringLiteral("No text recognition language is installed (on Debian and Ubuntu: "
                                   "sudo apt install tesseract-ocr-eng)")};
        }
        QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        if (std::max(gray.width(), gray.height()) * kUpscale <= kMaxUpscaledSide)
            gray = gray.scaled(gray.size() * kUpscale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

        tesseract::TessBaseAPI api;
        const QByteArray folder = QFile::encodeName(folder_);
        const QByteArray languages = languages_.join(QLatin1Char('+')).toUtf8();
        if (api.Init(folder.constData(), languages.constData()) != 0)
            return {{}, QStringLiteral("Text recognition could not load its data from %1").arg(folder_)};
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        api.SetSourceResolution(144);
        std::unique_ptr<char[]> text(api.GetUTF8Text());
        api.End();
        if (!text)
            return {{}, QStringLiteral("Text recognition failed")};
        return {tidy_recognised_text(QString::fromUtf8(text.get())), {}};
    }

private:
    QString folder_;
    QStringList languages_;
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
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([make_image = std::move(make_image), guard, on_done = std::move(on_done)] {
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
        // The guard is read on the GUI thread only, where the receiver lives and dies.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [guard, on_done, result] { on_done(guard.data(), result); },
            Qt::QueuedConnection);
    });
}

}  // namespace folvane
