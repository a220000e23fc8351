#include "base/usable_text.h"

namespace folvane {

bool has_control_character(const QString& text) {
    for (const QChar c : text) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool is_usable_url(const QString& url) { return !url.trimmed().isEmpty() && !has_control_character(url); }

}  // namespace folvane
