#pragma once
// Progress of one upload, for a caller that wants to show it (the upload job's progress signal,
// which the editor's toast and the command line's progress bar follow).  The caller hands a
// function to the backend it runs; the backend calls it on the uploading thread.

#include <QtGlobal>
#include <functional>

namespace folvane {

// Called with the bytes sent so far and the bytes to send in all (0 when not yet known).
using UploadProgressFn = std::function<void(qint64 sent, qint64 total)>;

// Calls `fn` when it is set.  Never throws: a display problem never fails an upload.
void report_progress(const UploadProgressFn& fn, qint64 sent, qint64 total) noexcept;

}  // namespace folvane
