#include "upload/upload_progress.h"

#include "base/logging.h"

namespace folvane {

void report_progress(const UploadProgressFn& fn, qint64 sent, qint64 total) noexcept {
    if (!fn)
        return;
    try {
        fn(sent, total);
    } catch (...) {
        log_current_exception_quietly(lcApp(), QtWarningMsg, "Showing the upload's progress failed");
    }
}

}  // namespace folvane
