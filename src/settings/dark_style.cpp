#include "settings/dark_style.h"

#include <algorithm>

namespace folvane {

QString dark_style(int rules) {
    QString sheet;
    for (int i = 0; i < std::clamp(rules, 0, DARK_STYLE_RULE_COUNT); ++i)
        sheet += QString::fromLatin1(DARK_STYLE_RULES[i]) + QLatin1Char('\n');
    return sheet;
}

const QString DARK_STYLE = dark_style();

}  // namespace folvane
