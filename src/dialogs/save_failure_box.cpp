#include "dialogs/save_failure_box.h"

#include "dialogs/message_box.h"

namespace folvane {

void report_settings_save_failure(QWidget* parent, const QString& reason) {
    show_plain_message(parent, QMessageBox::Warning, QStringLiteral("Not Saved"),
                       QStringLiteral("The settings could not be saved.\n") + reason);
}

}  // namespace folvane
