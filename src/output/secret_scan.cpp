#include "output/secret_scan.h"

#include "base/logging.h"
#include "output/pool_task.h"
#include "output/text_recognition.h"

namespace folvane {

void find_secrets_in_background(std::function<QImage()> make_image, QObject* receiver,
                                std::function<void(QObject*, const SecretScan&)> on_done) {
    run_on_pool_thread<SecretScan>(
        [make_image = std::move(make_image)] {
            SecretScan scan;
            try {
                const QImage image = make_image();
                if (image.isNull()) {
                    scan.error = QStringLiteral("The image could not be rendered");
                    return scan;
                }
                const WordRecognition read = make_text_recognizer()->recognize_words(image);
                scan.error = read.error;
                if (read.error.isEmpty())
                    scan.hits = find_secrets(read.words);
            } catch (...) {
                log_current_exception(lcEditor(), QtWarningMsg, QStringLiteral("Looking for secrets failed"));
                scan.error = QStringLiteral("Text recognition failed");
            }
            return scan;
        },
        receiver, std::move(on_done));
}

}  // namespace folvane
