#include "dialogs/save_failure_box.h"

#include <QMessageBox>

namespace folvane {

void report_settings_save_failure(QWidget* parent, const QString& reason) {
    QMessageBox::warning(parent, QStringLiteral("Not Saved"),
                         QStringLiteral("The settings could not be saved.\n%1").arg(reason));
}

}  // namespace folvane
