#pragma once
// Progress of the upload running on this thread, for a caller that wants to show it (the command
// line's progress bar).  The backends report; nobody listens unless a scope is open.

#include <QtGlobal>
#include <functional>

namespace folvane {

// Called with the bytes sent so far and the bytes to send in all (0 when not yet known).
using UploadProgressFn = std::function<void(qint64 sent, qint64 total)>;

// Routes this thread's reports to `fn` while the scope lives.
class UploadProgressScope {
public:
    explicit UploadProgressScope(UploadProgressFn fn);
    ~UploadProgressScope();
    UploadProgressScope(const UploadProgressScope&) = delete;
    UploadProgressScope& operator=(const UploadProgressScope&) = delete;

private:
    UploadProgressFn previous_;
};

// Called by the backends; does nothing when no scope is open on this thread.  Never throws.
void report_upload_progress(qint64 sent, qint64 total) noexcept;

}  // namespace folvane
