#include "platform/capture_action.h"

namespace folvane {

const char* capture_action_word(CaptureAction action) {
    switch (action) {
    case CaptureAction::Region:
        return "region";
    case CaptureAction::Fullscreen:
        return "fullscreen";
    case CaptureAction::UploadRegion:
        return "upload_region";
    case CaptureAction::Window:
        return "window";
    case CaptureAction::LastRegion:
        return "last_region";
    case CaptureAction::Scroll:
        return "scroll";
    }
    return "";
}

std::optional<CaptureAction> capture_action_from_word(QByteArrayView word) {
    for (const CaptureAction action : kCaptureActions)
        if (word == QByteArrayView(capture_action_word(action)))
            return action;
    return std::nullopt;
}

bool capture_action_can_wait(CaptureAction action) {
    switch (action) {
    case CaptureAction::Region:
    case CaptureAction::Fullscreen:
    case CaptureAction::Window:
        return true;
    case CaptureAction::UploadRegion:
    case CaptureAction::LastRegion:
    case CaptureAction::Scroll:
        return false;
    }
    return false;
}

}  // namespace folvane
