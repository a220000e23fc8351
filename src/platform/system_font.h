#pragma once
#include <QString>

namespace folvane {
// The family name of the interface font: ".AppleSystemFont" on macOS, the platform's general
// UI font family elsewhere.
QString system_font();
}  // namespace folvane
