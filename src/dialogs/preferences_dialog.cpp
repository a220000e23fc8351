#include "dialogs/preferences_dialog.h"

#include "base/logging.h"
#include "base/version.h"
#include "dialogs/message_box.h"
#include "dialogs/save_failure_box.h"
#include "platform/system_font.h"
#include "settings/preferences.h"
#include "ui/app_icon.h"
#include "ui/theme.h"

#ifndef Q_OS_MACOS
#include "platform/autostart.h"
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace folvane {

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Folvane Preferences"));
    setMinimumSize(460, 420);
    setWindowIcon(get_app_icon());
    setStyleSheet(dark_style(kPreferencesStyleRules));

    _settings = load_settings();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Folvane v") + QString::fromLatin1(kVersion), this);
    QFont title_font(system_font(), 14);
    title_font.setBold(true);
    title->setFont(title_font);
    title->setStyleSheet(QStringLiteral("color: #fff; background: transparent;"));
    layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Zavadizezo Redodariz"), this);
    subtitle->setStyleSheet(
        QStringLiteral("color: #666; font-size: 11px; background: transparent; margin-bottom: 8px;"));
    layout->addWidget(subtitle);

    auto* shots = new QGroupBox(QStringLiteral("Screenshots"), this);
    auto* shots_form = new QFormLayout(shots);
    shots_form->setVerticalSpacing(8);
    auto* dir_row = new QHBoxLayout();
    _save_dir = new QLineEdit(shots);
    _save_dir->setReadOnly(true);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), shots);
    dir_row->addWidget(_save_dir, 1);
    dir_row->addWidget(browse);
    shots_form->addRow(QStringLiteral("Save to:"), dir_row);
    _image_format = new QComboBox(shots);
    _image_format->addItem(QStringLiteral("PNG (lossless)"), QStringLiteral("png"));
    _image_format->addItem(QStringLiteral("JPEG (smaller)"), QStringLiteral("jpg"));
    shots_form->addRow(QStringLiteral("Default format:"), _image_format);
    _jpeg_quality = new QSpinBox(shots);
    _jpeg_quality->setRange(50, 100);
    _jpeg_quality->setSuffix(QStringLiteral("%"));
    shots_form->addRow(QStringLiteral("JPEG quality:"), _jpeg_quality);
    layout->addWidget(shots);

    auto* behavior = new QGroupBox(QStringLiteral("Behavior"), this);
    auto* behavior_form = new QFormLayout(behavior);
    behavior_form->setVerticalSpacing(8);
    _auto_copy_url = new QCheckBox(QStringLiteral("Auto-copy upload URL to clipboard"), behavior);
    _show_notifications = new QCheckBox(QStringLiteral("Show upload toast notifications"), behavior);
    _auto_copy_screenshot = new QCheckBox(QStringLiteral("Auto-copy screenshot to clipboard on capture"), behavior);
    behavior_form->addRow(_auto_copy_url);
    behavior_form->addRow(_show_notifications);
    behavior_form->addRow(_auto_copy_screenshot);
#ifndef Q_OS_MACOS
    start_at_login_ = new QCheckBox(QStringLiteral("Start Folvane at login"), behavior);
    start_at_login_->setObjectName(QStringLiteral("start_at_login"));
    start_at_login_was_on_ = autostart_enabled();
    start_at_login_->setChecked(start_at_login_was_on_);
    behavior_form->addRow(start_at_login_);
#endif
    layout->addWidget(behavior);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("primary"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    // Return in any field saves, as the primary button says; it never opens the folder chooser.
    set_only_default_button(this, save);

    connect(browse, &QPushButton::clicked, this, &PreferencesDialog::_browse_dir);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &PreferencesDialog::_save);

    const Preferences p = read_preferences(_settings);
    _save_dir->setText(p.save_dir);
    const int format = _image_format->findData(QString::fromLatin1(image_format_word(p.image_format)));
    _image_format->setCurrentIndex(format >= 0 ? format : 0);
    _jpeg_quality->setValue(p.jpeg_quality);  // the spin box clamps to 50..100
    _auto_copy_url->setChecked(p.auto_copy_url);
    _show_notifications->setChecked(p.show_notifications);
    _auto_copy_screenshot->setChecked(p.auto_copy_screenshot);
}

void PreferencesDialog::_browse_dir() {
    const QString dir =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Select Save Directory"), _save_dir->text());
    if (!dir.isEmpty())
        _save_dir->setText(dir);
}

bool PreferencesDialog::apply_start_at_login() {
#ifndef Q_OS_MACOS
    // Untouched, an entry the user switched off by hand (Hidden=true) stays as it is.
    const bool on = start_at_login_->isChecked();
    if (on == start_at_login_was_on_)
        return true;
    QString error;
    if (!set_autostart(on, QCoreApplication::applicationFilePath(), &error)) {
        qCWarning(lcApp).noquote() << "Start at login:" << error;
        QMessageBox::warning(this, QStringLiteral("Not Saved"), error);
        return false;
    }
    start_at_login_was_on_ = on;
#endif
    return true;
}

void PreferencesDialog::_save() {
    if (!apply_start_at_login())
        return;
    Preferences p;
    p.save_dir = _save_dir->text();
    p.image_format =
        _image_format->currentData().toString() == QLatin1String("jpg") ? ImageFormat::Jpg : ImageFormat::Png;
    p.jpeg_quality = _jpeg_quality->value();
    p.auto_copy_url = _auto_copy_url->isChecked();
    p.show_notifications = _show_notifications->isChecked();
    p.auto_copy_screenshot = _auto_copy_screenshot->isChecked();
    write_preferences(_settings, p);
    try {
        save_settings(_settings);
    } catch (const std::exception& e) {
        // Nothing was saved: say so and stay open with the values as they are.
        log_current_exception(lcApp(), QtCriticalMsg, QStringLiteral("Saving the preferences failed"));
        report_settings_save_failure(this, QString::fromUtf8(e.what()));
        return;
    }
    show_plain_message(this, QMessageBox::Information, QStringLiteral("Saved"), QStringLiteral("Preferences saved."));
    accept();
}

}  // namespace folvane
