#pragma once
// The preferences dialog: save folder, proposed image format, JPEG quality and three behaviour
// switches.  Works on its own copy of the settings; "Save" writes it whole, "Cancel" drops it.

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

public slots:
    void _browse_dir();
    void _save();

public:
    Settings _settings;
    QLineEdit* _save_dir = nullptr;
    QComboBox* _image_format = nullptr;
    QSpinBox* _jpeg_quality = nullptr;
    QCheckBox* _auto_copy_url = nullptr;
    QCheckBox* _show_notifications = nullptr;
    QCheckBox* _auto_copy_screenshot = nullptr;
};

}  // namespace folvane
