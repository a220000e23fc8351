#include "platform/active_window.h"

namespace folvane {

std::optional<QRect> active_window_frame(QString* error) {
    *error = QStringLiteral("Capturing the active window is not available on macOS yet");
    return std::nullopt;
}

}  // namespace folvane
