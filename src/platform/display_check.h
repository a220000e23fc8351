#pragma once
// Whether a GUI application can reach a display at all, asked before one is created: Qt aborts
// the process when its platform cannot connect, which a command-line tool must turn into a
// plain error message instead.
#include <QString>

namespace folvane {

// "" when a display can be reached (or the platform is not one this check knows), otherwise
// one line saying why not.  The platform is the one Qt will load: QT_QPA_PLATFORM, which the
// program sets from a -platform option before it asks (the option wins over the variable in Qt).
QString display_unavailable_reason();

}  // namespace folvane
