#include "platform/display_check.h"

namespace folvane {

// The window server is always there for a logged-in user's process.
QString display_unavailable_reason() { return {}; }

}  // namespace folvane
