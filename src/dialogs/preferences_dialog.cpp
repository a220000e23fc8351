#include "dialogs/preferences_dialog.h"

#include "base/logging.h"
#include "base/version.h"
#include "dialogs/message_box.h"
#include "dialogs/save_failure_box.h"
#include "dialogs/settings_file_notice.h"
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

#include <memory>
#include <utility>

namespace folvane {

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Folvane Preferences"));
    setMinimumSize(460, 420);
    setWindowIcon(get_app_icon());
    setStyleSheet(dark_style(kPreferencesStyleRules));

    SettingsFileStatus file_status;
    // No field here shows a secret: they stay unread, and a save keeps what the store holds.
    settings_ = load_settings(&file_status, SecretReading::Later);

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
    // A grey that keeps the 4.5:1 contrast small text needs on the dark window.
    subtitle->setStyleSheet(
        QStringLiteral("color: #8a8a8a; font-size: 11px; background: transparent; margin-bottom: 8px;"));
    layout->addWidget(subtitle);
    notice_ = make_notice_label(this);
    notice_->setText(unreadable_settings_notice(file_status.unreadable));
    notice_->setVisible(!notice_->text().isEmpty());
    layout->addWidget(notice_);

    auto* shots = new QGroupBox(QStringLiteral("Screenshots"), this);
    auto* shots_form = new QFormLayout(shots);
    shots_form->setVerticalSpacing(8);
    auto* dir_row = new QHBoxLayout();
    save_dir_ = new QLineEdit(shots);
    save_dir_->setObjectName(QStringLiteral("save_dir"));
    save_dir_->setReadOnly(true);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), shots);
    dir_row->addWidget(save_dir_, 1);
    dir_row->addWidget(browse);
    shots_form->addRow(QStringLiteral("Save to:"), dir_row);
    image_format_ = new QComboBox(shots);
    image_format_->setObjectName(QStringLiteral("image_format"));
    image_format_->addItem(QStringLiteral("PNG (lossless)"), QStringLiteral("png"));
    image_format_->addItem(QStringLiteral("JPEG (smaller)"), QStringLiteral("jpg"));
    shots_form->addRow(QStringLiteral("Default format:"), image_format_);
    jpeg_quality_ = new QSpinBox(shots);
    jpeg_quality_->setObjectName(QStringLiteral("jpeg_quality"));
    jpeg_quality_->setRange(50, 100);
    jpeg_quality_->setSuffix(QStringLiteral("%"));
    shots_form->addRow(QStringLiteral("JPEG quality:"), jpeg_quality_);
    scroll_max_height_ = new QSpinBox(shots);
    scroll_max_height_->setObjectName(QStringLiteral("scroll_max_height"));
    scroll_max_height_->setRange(Preferences::kScrollMaxHeightMin, Preferences::kScrollMaxHeightMax);
    scroll_max_height_->setSingleStep(1000);
    scroll_max_height_->setGroupSeparatorShown(true);
    scroll_max_height_->setSuffix(QStringLiteral(" px"));
    shots_form->addRow(QStringLiteral("Scrolling capture up to:"), scroll_max_height_);
    editable_png_ = new QCheckBox(QStringLiteral("Keep annotations editable in saved PNG files"), shots);
    editable_png_->setObjectName(QStringLiteral("editable_png"));
    shots_form->addRow(editable_png_);
    layout->addWidget(shots);

    auto* behavior = new QGroupBox(QStringLiteral("Behavior"), this);
    auto* behavior_form = new QFormLayout(behavior);
    behavior_form->setVerticalSpacing(8);
    auto_copy_url_ = new QCheckBox(QStringLiteral("Auto-copy upload URL to clipboard"), behavior);
    auto_copy_url_->setObjectName(QStringLiteral("auto_copy_url"));
    show_notifications_ = new QCheckBox(QStringLiteral("Show upload toast notifications"), behavior);
    show_notifications_->setObjectName(QStringLiteral("show_notifications"));
    auto_copy_screenshot_ = new QCheckBox(QStringLiteral("Auto-copy screenshot to clipboard on capture"), behavior);
    auto_copy_screenshot_->setObjectName(QStringLiteral("auto_copy_screenshot"));
    behavior_form->addRow(auto_copy_url_);
    behavior_form->addRow(show_notifications_);
    behavior_form->addRow(auto_copy_screenshot_);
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

    connect(browse, &QPushButton::clicked, this, &PreferencesDialog::browse_dir);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &PreferencesDialog::save);

    const Preferences p = read_preferences(settings_);
    save_dir_->setText(p.save_dir);
    const int format = image_format_->findData(QString::fromLatin1(image_format_word(p.image_format)));
    image_format_->setCurrentIndex(format >= 0 ? format : 0);
    jpeg_quality_->setValue(p.jpeg_quality);  // the spin box clamps to 50..100
    auto_copy_url_->setChecked(p.auto_copy_url);
    show_notifications_->setChecked(p.show_notifications);
    auto_copy_screenshot_->setChecked(p.auto_copy_screenshot);
    scroll_max_height_->setValue(p.scroll_max_height);
    editable_png_->setChecked(p.editable_png);
}

void PreferencesDialog::browse_dir() {
    const QString dir =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Select Save Directory"), save_dir_->text());
    if (!dir.isEmpty())
        save_dir_->setText(dir);
}

void PreferencesDialog::set_busy(bool busy) {
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setEnabled(!busy);
}

void PreferencesDialog::save() {
#ifndef Q_OS_MACOS
    // The login entry follows the switch only when the settings were saved too; what can fail in
    // writing it is done before the settings are saved, so that a failure there saves nothing.
    // Untouched, an entry the user switched off by hand (Hidden=true) stays as it is.
    const bool start_at_login = start_at_login_->isChecked();
    const bool change_start_at_login = start_at_login != start_at_login_was_on_;
    // Shared with the save's answer, which commits it.
    const auto autostart = std::make_shared<AutostartChange>();
    QString autostart_error;
    if (change_start_at_login &&
        !autostart->prepare(start_at_login, QCoreApplication::applicationFilePath(), &autostart_error)) {
        qCWarning(lcApp).noquote() << "Start at login:" << autostart_error;
        report_settings_save_failure(this, autostart_error);
        emit save_finished(false);
        return;
    }
#endif
    Preferences p;
    p.save_dir = save_dir_->text();
    p.image_format =
        image_format_->currentData().toString() == QLatin1String("jpg") ? ImageFormat::Jpg : ImageFormat::Png;
    p.jpeg_quality = jpeg_quality_->value();
    p.auto_copy_url = auto_copy_url_->isChecked();
    p.show_notifications = show_notifications_->isChecked();
    p.auto_copy_screenshot = auto_copy_screenshot_->isChecked();
    p.scroll_max_height = scroll_max_height_->value();
    p.editable_png = editable_png_->isChecked();
    Settings record = settings_;
    write_preferences(record, p);
    set_busy(true);
    save_settings_async(record, this, [=, this](const SavedSettings& saved, const QString& error) {
        set_busy(false);
        if (!error.isEmpty()) {
            // Nothing was saved, the login entry is as it was: say so and stay open with the
            // values as they are.
            qCCritical(lcApp).noquote() << "Saving the preferences failed:" << error;
            report_settings_save_failure(this, error);
            emit save_finished(false);
            return;
        }
        settings_ = record;
        // The file holds these settings now, whatever stood in its place before.
        notice_->hide();
        QString result = QStringLiteral("Preferences saved.");
        const QString kept = kept_unreadable_sentence(saved.kept_unreadable);
        if (!kept.isEmpty())
            result += QStringLiteral("\n") + kept;
#ifndef Q_OS_MACOS
        if (change_start_at_login) {
            QString commit_error;
            if (!autostart->commit(&commit_error)) {
                // Rare (the folder changed since a moment ago): the settings are saved, the switch
                // is not; the dialog stays open so that Save can try the entry again.
                qCWarning(lcApp).noquote() << "Start at login:" << commit_error;
                show_plain_message(this, QMessageBox::Warning, QStringLiteral("Start at Login Not Changed"),
                                   result + QStringLiteral("\nThe login entry was not changed: ") + commit_error);
                emit save_finished(false);
                return;
            }
            start_at_login_was_on_ = start_at_login;
        }
#endif
        show_plain_message(this, QMessageBox::Information, QStringLiteral("Saved"), result);
        emit save_finished(true);
        accept();
    });
}

}  // namespace folvane
