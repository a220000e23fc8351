#include "platform/active_window.h"

namespace folvane {

std::optional<QRect> active_window_frame(QString* error, bool* own_window) {
    if (own_window)
        *own_window = false;
    *error = QStringLiteral("Capturing the active window is not available on macOS yet");
    return std::nullopt;
}

}  // namespace folvane
