/*
 * Carries one scrolling capture at a time from a chosen region to an editor. start() makes a
 * backend, gives it to the driver and ties driver and indicator together by signals; the driver's
 * end comes back queued to on_finished(), which deletes both, passes a non-null image on and then
 * reports an early end. capture_ doubles as the running flag, so a new capture is accepted once
 * on_finished() has cleared it.
 */
#include "app/scroll_flow.h"

#include "base/logging.h"
#include "capture/scroll_backend.h"
#include "capture/scroll_capture.h"
#include "capture/scroll_indicator.h"
#include "settings/preferences.h"
#include "settings/settings.h"

#include <QLocale>

namespace folvane {

QString scroll_outcome_message(const ScrollOutcome& outcome) {
    const QString height = QLocale::system().toString(outcome.image.height());
    switch (outcome.end) {
    case ScrollOutcome::End::EndOfContent:
    case ScrollOutcome::End::Stopped:
        return {};
    case ScrollOutcome::End::HeightLimit:
        return QStringLiteral("Stopped at the height limit of %1 px (Preferences).").arg(height);
    case ScrollOutcome::End::Mismatch:
        return QStringLiteral("Stopped at %1 px: %2. The image holds what was captured exactly.")
            .arg(height, outcome.reason);
    case ScrollOutcome::End::Failed:
        if (outcome.image.isNull())
            return QStringLiteral("Nothing was captured: %1").arg(outcome.reason);
        return QStringLiteral("Stopped at %1 px: %2").arg(height, outcome.reason);
    }
    return {};
}

ScrollFlow::ScrollFlow(OpenEditor open_editor, Tell tell, QObject* parent)
    : QObject(parent), open_editor_(std::move(open_editor)), tell_(std::move(tell)) {}

// Defined where ScrollCapture and ScrollIndicator are complete: the header only declares them, and
// the unique_ptr members need the full types to delete them.
ScrollFlow::~ScrollFlow() = default;

bool ScrollFlow::running() const { return capture_ != nullptr; }

void ScrollFlow::start(const QRect& region) {
    if (capture_) {
        tell_(title(), QStringLiteral("A scrolling capture is running: press Escape to stop it."), false);
        return;
    }
    QString reason;
    std::unique_ptr<ScrollBackend> backend = make_scroll_backend(&reason);
    if (!backend) {
        qCWarning(lcApp).noquote() << "Scrolling capture not available:" << reason;
        tell_(title(), reason, true);
        return;
    }
    const int limit = read_preferences(load_settings(nullptr, SecretReading::Later)).scroll_max_height;
    qCInfo(lcApp).noquote() << QStringLiteral("Scrolling capture of %1,%2 %3x%4 (%5), up to %6 px")
                                   .arg(region.x())
                                   .arg(region.y())
                                   .arg(region.width())
                                   .arg(region.height())
                                   .arg(backend->name())
                                   .arg(limit);
    capture_ = std::make_unique<ScrollCapture>(std::move(backend), region, limit);
    indicator_ = std::make_unique<ScrollIndicator>(region);
    connect(capture_.get(), &ScrollCapture::progress, indicator_.get(), &ScrollIndicator::set_height);
    connect(indicator_.get(), &ScrollIndicator::stop_requested, capture_.get(), &ScrollCapture::stop);
    // Queued: the driver is deleted here, not inside its own signal.
    connect(
        capture_.get(), &ScrollCapture::finished, this, [this](const ScrollOutcome& outcome) { on_finished(outcome); },
        Qt::QueuedConnection);
    // Started after the signals are connected. Even if the driver ends inside start(), the queued
    // on_finished() waits for the event loop, so indicator_ still exists on the next line.
    capture_->start();
    indicator_->start();
}

void ScrollFlow::stop() {
    if (capture_)
        capture_->stop();
}

void ScrollFlow::on_finished(const ScrollOutcome& outcome) {
    // The outcome is the queued call's own copy and outlives the driver deleted here. With
    // capture_ cleared before the callbacks, running() is already false while they run.
    indicator_.reset();
    capture_.reset();
    if (!outcome.image.isNull()) {
        QPixmap image = QPixmap::fromImage(outcome.image);
        image.setDevicePixelRatio(1.0);
        open_editor_(image);
    }
    // A failure that still has part of the picture does both: the editor opens and the user is
    // warned.
    if (const QString message = scroll_outcome_message(outcome); !message.isEmpty())
        tell_(title(), message,
              outcome.end == ScrollOutcome::End::Mismatch || outcome.end == ScrollOutcome::End::Failed);
}

}  // namespace folvane
