#pragma once
// The preferences dialog: save folder, proposed image format, JPEG quality and three behaviour
// switches.  Works on its own copy of the settings; "Save" writes it whole, "Cancel" drops it.
// Outside macOS a fourth switch, "Start Folvane at login" (object name "start_at_login"), shows
// whether the login entry exists when the dialog opens; "Save" writes or removes the entry when
// the switch was changed.  That switch is kept in the entry alone, never in the settings file.

#include "settings/settings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace folvane {

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesDialog(QWidget* parent = nullptr);

private:
    friend struct PreferencesDialogTestAccess;  // tests/common/preferences_dialog_test_access.h

    void browse_dir();
    void save();
    // False with the reason shown when the login entry could not be written or removed.
    bool apply_start_at_login();

    Settings settings_;
    QLineEdit* save_dir_ = nullptr;
    QComboBox* image_format_ = nullptr;
    QSpinBox* jpeg_quality_ = nullptr;
    QCheckBox* auto_copy_url_ = nullptr;
    QCheckBox* show_notifications_ = nullptr;
    QCheckBox* auto_copy_screenshot_ = nullptr;
    QCheckBox* start_at_login_ = nullptr;  // null on macOS
    bool start_at_login_was_on_ = false;
};

}  // namespace folvane
