#include "upload/upload_progress.h"

#include "base/logging.h"

namespace folvane {

namespace {
thread_local UploadProgressFn current_listener;
}

UploadProgressScope::UploadProgressScope(UploadProgressFn fn) : previous_(std::move(current_listener)) {
    current_listener = std::move(fn);
}

UploadProgressScope::~UploadProgressScope() { current_listener = std::move(previous_); }

void report_upload_progress(qint64 sent, qint64 total) noexcept {
    if (!current_listener)
        return;
    try {
        current_listener(sent, total);
    } catch (...) {
        // A display problem never fails an upload.
        log_current_exception_quietly(lcApp(), QtWarningMsg, "Showing the upload's progress failed");
    }
}

}  // namespace folvane
