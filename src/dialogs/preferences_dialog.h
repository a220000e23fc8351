#pragma once
// The preferences dialog: save folder, proposed image format, JPEG quality, whether saved PNG
// files keep their annotations editable, and three behaviour switches.  Works on its own copy of the settings; "Save"
// writes it whole, "Cancel" drops it. Outside macOS a fourth switch, "Start Folvane at login" (object name
// "start_at_login"), shows whether the login entry exists when the dialog opens; "Save" writes or removes the entry
// when the switch was changed, and only once the settings were saved (an entry that cannot be written at all stops the
// save before anything changed).  That switch is kept in the entry alone, never in the settings file.
//
// While the settings are the defaults standing in for a settings file that could not be read, a
// notice line (object name "notice") says so; the result of the save that replaced that file
// says where the copy of it went.
//
// Nothing in it waits: "Save" writes in the background with the buttons disabled and closes the
// dialog once the settings are written (save_finished()); a failure is shown and the dialog
// stays open with the values as they are.

#include "settings/settings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace folvane {

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesDialog(QWidget* parent = nullptr);

signals:
    // A save has ended, its result box included; `ok` when the settings (and the login entry)
    // were written.
    void save_finished(bool ok);

private:
    void browse_dir();
    void save();
    void set_busy(bool busy);

    Settings settings_;
    QLabel* notice_ = nullptr;
    QLineEdit* save_dir_ = nullptr;
    QComboBox* image_format_ = nullptr;
    QSpinBox* jpeg_quality_ = nullptr;
    QSpinBox* scroll_max_height_ = nullptr;
    QCheckBox* editable_png_ = nullptr;
    QCheckBox* auto_copy_url_ = nullptr;
    QCheckBox* show_notifications_ = nullptr;
    QCheckBox* auto_copy_screenshot_ = nullptr;
    QCheckBox* start_at_login_ = nullptr;  // null on macOS
    bool start_at_login_was_on_ = false;
};

}  // namespace folvane
