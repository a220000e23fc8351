#pragma once
#include <QString>

namespace folvane {

// When standard error (then, independently, standard output) has no open descriptor, opens the
// file at `path` for appending as that stream.  Each redirected stream gets its own handle; all
// handles append, so their writes land at the end of the file.
void reopen_missing_std_streams(const QString& path);

}  // namespace folvane
