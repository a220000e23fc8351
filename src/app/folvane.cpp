#include "app/folvane.h"

namespace folvane {

Folvane::Folvane(QApplication* application) : app(application) {}

void Folvane::cleanup() {}

}  // namespace folvane
