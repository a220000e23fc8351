#include "platform/system_font.h"

#include <QFontDatabase>

namespace folvane {
QString system_font() {
#ifdef Q_OS_MACOS
    return QStringLiteral(".AppleSystemFont");
#else
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
#endif
}
}  // namespace folvane
