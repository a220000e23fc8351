#pragma once
// Whether a GUI application can reach a display at all, asked before one is created: Qt aborts
// the process when its platform cannot connect, which a command-line tool must turn into a
// plain error message instead.
#include <QString>

namespace folvane {

// "" when a display can be reached (or the platform is not one this check knows), otherwise
// one line saying why not.
QString display_unavailable_reason();

}  // namespace folvane
