#pragma once
// The warning box the settings dialogs show when a change could not be written, so the user
// knows that nothing was saved.

#include <QString>

class QWidget;

namespace folvane {

// Title "Not Saved"; the text says that the settings could not be saved, followed by `reason`.
void report_settings_save_failure(QWidget* parent, const QString& reason);

}  // namespace folvane
