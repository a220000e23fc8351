#pragma once
// The preferences dialog's fields as the tests see them: PreferencesDialog names this struct
// its friend.  PreferencesDialogTestAccess(d).jpeg_quality() is the JPEG quality spin box.

#include "dialogs/preferences_dialog.h"

namespace folvane {

struct PreferencesDialogTestAccess {
    PreferencesDialog& d;

    explicit PreferencesDialogTestAccess(PreferencesDialog& dialog) : d(dialog) {}

    QLineEdit* save_dir() const { return d.save_dir_; }
    QComboBox* image_format() const { return d.image_format_; }
    QSpinBox* jpeg_quality() const { return d.jpeg_quality_; }
    QCheckBox* auto_copy_url() const { return d.auto_copy_url_; }
    QCheckBox* show_notifications() const { return d.show_notifications_; }
    QCheckBox* auto_copy_screenshot() const { return d.auto_copy_screenshot_; }
};

}  // namespace folvane
