#include "dialogs/upload_config_dialog.h"

#include "base/logging.h"
#include "dialogs/message_box.h"
#include "dialogs/save_failure_box.h"
#include "dialogs/server_forms.h"
#include "dialogs/settings_file_notice.h"
#include "platform/system_font.h"
#include "settings/installation.h"
#include "ui/app_icon.h"
#include "ui/theme.h"
#include "upload/sxcu_import.h"
#include "upload/upload_backends.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <string>
#include <utility>
#include <vector>

namespace folvane {

namespace {

QString type_label(const std::string& type) {
    const ServerType* found = find_server_type(type);
    return found ? QString::fromUtf8(found->label) : QStringLiteral("Unknown");
}

bool has_entry_id(const ServerConfig& entry, const std::string& id) {
    return entry.is_object() && entry.contains("id") && entry.at("id") == id;
}

// True for the rows whose values live in the credential store.
bool is_secret_kind(FieldKind kind) { return kind == FieldKind::Secret || kind == FieldKind::Headers; }

// True when a secret row's value holds nothing: "" or an object of "" values.
bool secret_is_empty(const ServerConfig& value) {
    if (value.is_string())
        return value.get_ref<const std::string&>().empty();
    if (value.is_object()) {
        for (const auto& item : value) {
            if (!item.is_string() || !item.get_ref<const std::string&>().empty())
                return false;
        }
        return true;
    }
    return value.is_null();
}

}  // namespace

void UploadConfigDialog::write(Settings record, std::function<void(const SavedSettings&)> after) {
    set_busy(true);
    save_settings_async(record, this, [this, record, after](const SavedSettings& saved, const QString& error) {
        set_busy(false);
        if (!error.isEmpty()) {
            qCCritical(lcApp).noquote() << "Saving the upload settings failed:" << error;
            report_settings_save_failure(this, error);
            emit write_finished(false);
            return;
        }
        settings_ = record;
        // Secrets that arrived while the save ran.
        apply_secrets(settings_, secrets_read_);
        // The file holds this record now, whatever stood in its place before.
        unreadable_notice_.clear();
        const ServerConfig* active = get_active_server(settings_);
        if (active && builtin_service_problem(*active).isEmpty())
            notice_text_.clear();
        update_notice();
        after(saved);
        emit write_finished(true);
    });
}

void UploadConfigDialog::set_busy(bool busy) {
    for (QWidget* w : {static_cast<QWidget*>(add_button_), static_cast<QWidget*>(import_button_),
                       static_cast<QWidget*>(remove_button_), static_cast<QWidget*>(save_button_),
                       static_cast<QWidget*>(server_list_)})
        w->setEnabled(!busy);
    // The dialog's own cursor: it goes with the dialog when it is closed meanwhile.
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void UploadConfigDialog::on_secrets(const SecretsRead& read) {
    secrets_pending_ = false;
    secrets_read_ = read;
    apply_secrets(settings_, read);
    if (!read.error.isEmpty()) {
        qCWarning(lcApp).noquote() << "The credential store is unavailable; the passwords and keys of upload servers"
                                   << "are not shown:" << read.error;
        secrets_notice_ = QStringLiteral(
            "The passwords and keys could not be read from the credential store. Fields left empty keep "
            "what is stored when you save; type a value to replace it.");
    }
    for (const auto& [type, form] : form_widgets_)
        form->set_secrets_loading(false);
    if (editing_id_) {
        for (const auto& entry : settings_["upload_servers"]) {
            if (has_entry_id(entry, *editing_id_)) {
                if (ServerForm* form = current_form())
                    form->load_secrets(entry);
                break;
            }
        }
    }
    update_notice();
    emit secrets_loaded();
}

UploadConfigDialog::UploadConfigDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Upload Settings"));
    setMinimumSize(600, 520);
    setStyleSheet(dark_style());
    setWindowIcon(get_app_icon());

    SettingsFileStatus file_status;
    // The secrets come later (on_secrets): the dialog opens at once.
    settings_ = load_settings(&file_status, SecretReading::Later);
    unreadable_notice_ = unreadable_settings_notice(file_status.unreadable);

    auto* root = new QHBoxLayout(this);
    root->setSpacing(0);
    root->setContentsMargins(0, 0, 0, 0);

    // Left: the server list.
    auto* left = new QWidget(this);
    left->setFixedWidth(200);
    left->setStyleSheet(QStringLiteral("background: #252525;"));
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(8, 8, 8, 8);
    left_layout->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("Upload Servers"), left);
    QFont heading_font(system_font(), 11);
    heading_font.setBold(true);
    heading->setFont(heading_font);
    heading->setStyleSheet(QStringLiteral("color: #fff; background: transparent; padding: 4px;"));
    left_layout->addWidget(heading);
    server_list_ = new QListWidget(left);
    server_list_->setObjectName(QStringLiteral("server_list"));
    left_layout->addWidget(server_list_, 1);
    auto* list_buttons = new QHBoxLayout();
    list_buttons->setSpacing(4);
    add_button_ = new QPushButton(QStringLiteral("+ Add"), left);
    add_button_->setObjectName(QStringLiteral("primary"));
    remove_button_ = new QPushButton(QStringLiteral("Remove"), left);
    remove_button_->setObjectName(QStringLiteral("danger"));
    import_button_ = new QPushButton(QStringLiteral("Import..."), left);
    import_button_->setObjectName(QStringLiteral("import_button"));
    import_button_->setToolTip(QStringLiteral("Add a server from a ShareX custom uploader (.sxcu)"));
    list_buttons->addWidget(add_button_);
    list_buttons->addWidget(remove_button_);
    left_layout->addLayout(list_buttons);
    // A row of its own: three buttons do not fit the list's width with their whole labels.
    left_layout->addWidget(import_button_);
    root->addWidget(left);

    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedWidth(1);
    root->addWidget(separator);

    // Right: name, type, form and actions.
    auto* right = new QWidget(this);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(16, 12, 16, 12);
    right_layout->setSpacing(10);
    // Lines of explanation above the form, shown only when there is something to explain.
    notice_ = make_notice_label(right);
    right_layout->addWidget(notice_);
    auto* name_row = new QHBoxLayout();
    name_row->addWidget(new QLabel(QStringLiteral("Name:"), right));
    name_edit_ = new QLineEdit(right);
    name_edit_->setObjectName(QStringLiteral("name_edit"));
    name_edit_->setPlaceholderText(QStringLiteral("e.g. My Server"));
    name_row->addWidget(name_edit_, 1);
    right_layout->addLayout(name_row);
    auto* type_row = new QHBoxLayout();
    type_row->addWidget(new QLabel(QStringLiteral("Type:"), right));
    type_combo_ = new QComboBox(right);
    type_combo_->setObjectName(QStringLiteral("type_combo"));
    for (const ServerType& type : server_types())
        type_combo_->addItem(QString::fromUtf8(type.label), QString::fromLatin1(type.id));
    type_row->addWidget(type_combo_, 1);
    right_layout->addLayout(type_row);

    form_stack_ = new QStackedWidget();
    form_stack_->setObjectName(QStringLiteral("form_stack"));
    for (const ServerType& type : server_types()) {
        auto* form = new ServerForm(type);
        form->set_secrets_loading(true);
        form_stack_->addWidget(form);
        form_widgets_[type.id] = form;
    }
    auto* scroll = new QScrollArea(right);
    scroll->setWidgetResizable(true);
    scroll->setWidget(form_stack_);
    right_layout->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    test_button_ = new QPushButton(QStringLiteral("Test Connection"), right);
    save_button_ = new QPushButton(QStringLiteral("Save"), right);
    save_button_->setObjectName(QStringLiteral("primary"));
    actions->addWidget(test_button_);
    actions->addWidget(save_button_);
    right_layout->addLayout(actions);
    root->addWidget(right, 1);

    // Return in a field saves the server being edited, as the primary button says; it never adds
    // or removes a server.
    set_only_default_button(this, save_button_);

    connect(type_combo_, &QComboBox::currentIndexChanged, this, &UploadConfigDialog::on_type_change);
    connect(add_button_, &QPushButton::clicked, this, &UploadConfigDialog::add_new);
    connect(import_button_, &QPushButton::clicked, this, &UploadConfigDialog::choose_import);
    connect(remove_button_, &QPushButton::clicked, this, &UploadConfigDialog::remove_selected);
    connect(save_button_, &QPushButton::clicked, this, &UploadConfigDialog::save_current);
    connect(test_button_, &QPushButton::clicked, this, &UploadConfigDialog::test_connection);

    refresh_list();
    // Connected only now: filling the list loads nothing.
    connect(server_list_, &QListWidget::currentRowChanged, this, &UploadConfigDialog::on_select);
    // The dialog opens on the server that uploads use now.
    select_active();
    update_notice();
    read_secrets_async(settings_, this, [this](const SecretsRead& read) { on_secrets(read); });
}

void UploadConfigDialog::select_active() {
    const ServerConfig* active = get_active_server(settings_);
    if (!active)
        return;
    const QString id = get_string(*active, "id");
    for (int row = 0; row < server_list_->count(); ++row) {
        if (server_list_->item(row)->data(Qt::UserRole).toString() == id) {
            server_list_->setCurrentRow(row);
            return;
        }
    }
}

void UploadConfigDialog::refresh_list() {
    // Refilling loads nothing: a list view with the focus makes its first new row current, which
    // would otherwise load that server in place of the one being edited.
    const QSignalBlocker quiet(server_list_);
    server_list_->clear();
    const auto servers = settings_.find("upload_servers");
    if (servers == settings_.end() || !servers->is_array())
        return;
    const auto active = settings_.find("active_server_id");
    for (const auto& entry : *servers) {
        const QString name = get_string(entry, "name", QStringLiteral("Unnamed"));
        const std::string type = get_string(entry, "type", QStringLiteral("sftp")).toStdString();
        auto* item = new QListWidgetItem(name + QLatin1Char('\n') + type_label(type));
        const bool has_id = entry.is_object() && entry.contains("id") && entry.at("id").is_string();
        if (has_id)
            item->setData(Qt::UserRole, QString::fromStdString(entry.at("id").get<std::string>()));
        if (has_id && active != settings_.end() && *active == entry.at("id"))
            item->setIcon(active_icon());
        server_list_->addItem(item);
    }
    // The row of the server the form shows stays current (none when it is gone).
    int editing_row = -1;
    for (int row = 0; editing_id_ && row < server_list_->count(); ++row) {
        if (server_list_->item(row)->data(Qt::UserRole).toString() == QString::fromStdString(*editing_id_))
            editing_row = row;
    }
    server_list_->setCurrentRow(editing_row);
}

QIcon UploadConfigDialog::active_icon() {
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(76, 217, 100));
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

void UploadConfigDialog::on_select(int row) {
    guarded(lcApp(), "upload settings: selecting a server failed", [&] {
        if (row < 0)
            return;
        const QListWidgetItem* item = server_list_->item(row);
        if (!item || !item->data(Qt::UserRole).isValid())
            return;
        const std::string id = item->data(Qt::UserRole).toString().toStdString();
        for (const auto& entry : settings_["upload_servers"]) {
            if (entry.is_object() && entry.contains("id") && entry.at("id") == id) {
                load_server(entry);
                return;
            }
        }
    });
}

void UploadConfigDialog::set_notice(const QString& text) {
    notice_text_ = text;
    update_notice();
}

void UploadConfigDialog::update_notice() {
    QStringList lines;
    if (!unreadable_notice_.isEmpty())
        lines << unreadable_notice_;
    // The built-in entry's own line says more than the caller's, which is about the same thing.
    if (!builtin_notice_.isEmpty())
        lines << builtin_notice_;
    else if (!notice_text_.isEmpty())
        lines << notice_text_;
    if (!secrets_notice_.isEmpty())
        lines << secrets_notice_;
    notice_->setText(lines.join(QLatin1Char('\n')));
    notice_->setVisible(!lines.isEmpty());
}

void UploadConfigDialog::load_server(const ServerConfig& server) {
    editing_id_ = get_string(server, "id").toStdString();
    name_edit_->setText(get_string(server, "name"));
    const std::string type = get_string(server, "type", QStringLiteral("sftp")).toStdString();
    const int index = type_combo_->findData(QString::fromStdString(type));
    if (index >= 0)
        type_combo_->setCurrentIndex(index);
    const auto form = form_widgets_.find(type);
    if (form != form_widgets_.end()) {
        // The other forms start empty: a server whose type is changed next must not take over
        // the addresses of the server shown before (the built-in one, which the dialog opens on).
        for (const auto& [form_type, form_widget] : form_widgets_)
            form_widget->load_config(form_type == type ? server : ServerConfig::object());
        if (secrets_pending_)
            form->second->set_secrets_loading(true);
    }

    // The built-in entry without an installation to point it at would show "https:///files/..."
    // addresses: say instead that the service is not set up.  The entry itself stays as it is.
    const QString missing = builtin_service_problem(server).isEmpty() ? QString() : builtin_service_missing();
    const bool hide_addresses = !missing.isEmpty() && builtin_service_host().isEmpty();
    for (const auto& [form_type, form_widget] : form_widgets_) {
        for (const char* key : {"upload_url", "url_prefix"}) {
            auto* edit = form_widget->findChild<QLineEdit*>(QString::fromLatin1(key));
            if (!edit)
                continue;
            constexpr char kUsualPlaceholder[] = "folvane_usual_placeholder";
            if (!edit->property(kUsualPlaceholder).isValid())
                edit->setProperty(kUsualPlaceholder, edit->placeholderText());
            if (hide_addresses && form_type == type) {
                edit->clear();
                edit->setPlaceholderText(QStringLiteral("Not set up in this installation"));
            } else {
                edit->setPlaceholderText(edit->property(kUsualPlaceholder).toString());
            }
        }
    }
    builtin_notice_.clear();
    if (!missing.isEmpty()) {
        builtin_notice_ = get_string(server, "name") + QStringLiteral(" is not set up in this installation (") +
                          missing +
                          QStringLiteral(
                              "). To upload, add your own server: press \"+ Add\", fill in its "
                              "details and press Save.");
    }
    update_notice();
}

void UploadConfigDialog::on_type_change(int index) {
    if (index >= 0 && index < form_stack_->count())
        form_stack_->setCurrentIndex(index);
}

ServerForm* UploadConfigDialog::current_form() const {
    const std::string type = type_combo_->currentData().toString().toStdString();
    const auto form = form_widgets_.find(type);
    return form == form_widgets_.end() ? nullptr : form->second;
}

void UploadConfigDialog::add_new() {
    // A new server starts as an SFTP server with the fields its empty form writes.
    ServerConfig server = {{"name", "New Server"}};
    const ServerConfig fields = new_server_fields(*find_server_type("sftp"));
    for (auto it = fields.begin(); it != fields.end(); ++it)
        server[it.key()] = it.value();
    add_and_select(server);
}

void UploadConfigDialog::add_and_select(ServerConfig& server) {
    // A failed save leaves the record as it was: nothing half-added stays behind.
    Settings record = settings_;
    const QString id = insert_server(record, server);
    write(std::move(record), [this, id](const SavedSettings& saved) {
        refresh_list();
        for (int row = 0; row < server_list_->count(); ++row) {
            if (server_list_->item(row)->data(Qt::UserRole).toString() == id) {
                server_list_->setCurrentRow(row);
                break;
            }
        }
        emit servers_changed();
        if (!saved.kept_unreadable.isEmpty()) {
            show_plain_message(this, QMessageBox::Information, QStringLiteral("Saved"),
                               kept_unreadable_sentence(saved.kept_unreadable));
        }
    });
}

void UploadConfigDialog::choose_import() {
    // Opened, not run: the dialog's own event loop goes on while the chooser is up.
    auto* chooser = new QFileDialog(this, QStringLiteral("Import Custom Uploader"), QString(),
                                    QStringLiteral("ShareX custom uploaders (*.sxcu);;All files (*)"));
    chooser->setObjectName(QStringLiteral("import_chooser"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
        guarded(lcApp(), "upload settings: importing an uploader failed", [&] { import_file(path); });
    });
    chooser->open();
}

void UploadConfigDialog::import_file(const QString& path) {
    SxcuImport imported = import_sxcu_file(path);
    if (!imported.ok()) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Import Failed"),
                            QFileInfo(path).fileName() + QStringLiteral(" cannot be imported.\n") + imported.error,
                            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("import_refused"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    add_and_select(imported.entry);
}

void UploadConfigDialog::remove_selected() {
    const QListWidgetItem* item = server_list_->currentItem();
    if (!item)
        return;
    const QString id = item->data(Qt::UserRole).toString();
    Settings record = settings_;
    erase_server(record, id);
    write(std::move(record), [this](const SavedSettings& saved) {
        editing_id_.reset();
        refresh_list();
        builtin_notice_.clear();
        update_notice();
        emit servers_changed();
        if (!saved.kept_unreadable.isEmpty()) {
            show_plain_message(this, QMessageBox::Information, QStringLiteral("Saved"),
                               kept_unreadable_sentence(saved.kept_unreadable));
        }
    });
}

void UploadConfigDialog::save_current() {
    if (!editing_id_)
        return;
    ServerForm* form = current_form();
    if (!form)
        return;
    ServerConfig config = form->get_config();
    QString name = name_edit_->text().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Unnamed");
    config["name"] = name.toStdString();
    config["id"] = *editing_id_;
    // Until the credential store has given this server's secrets, a secret row left empty keeps
    // the entry's value: "" for a secret not read yet, which the save keeps in the store.
    const bool secrets_unknown = secrets_pending_ || !secrets_read_.error.isEmpty();
    for (const auto& existing : settings_["upload_servers"]) {
        if (!has_entry_id(existing, *editing_id_))
            continue;
        if (secrets_unknown && get_string(existing, "type") == get_string(config, "type")) {
            for (const ServerField& field : form->type().fields) {
                if (is_secret_kind(field.kind) && existing.contains(field.key) && config.contains(field.key) &&
                    secret_is_empty(config[field.key]) && secret_is_empty(existing[field.key]))
                    config[field.key] = existing[field.key];
            }
        }
        if (builtin_service_problem(existing).isEmpty())
            continue;
        // The addresses of the built-in entry that were not shown (it is not set up) stay.
        for (const char* key : {"upload_url", "url_prefix"}) {
            if (get_string(config, key).isEmpty() && existing.contains(key))
                config[key] = existing[key];
        }
    }
    // "name" and "id" lead the entry, as in entries made by "+ Add".
    ServerConfig entry = {{"id", config["id"]}, {"name", config["name"]}};
    for (auto it = config.begin(); it != config.end(); ++it)
        entry[it.key()] = it.value();

    Settings record = settings_;
    auto& servers = record["upload_servers"];
    if (!servers.is_array())
        servers = Settings::array();
    for (auto& existing : servers) {
        if (existing.is_object() && existing.contains("id") && existing.at("id") == *editing_id_) {
            existing = entry;
            break;
        }
    }
    record["active_server_id"] = *editing_id_;
    write(std::move(record), [this, name](const SavedSettings& saved) {
        refresh_list();
        emit servers_changed();
        QString result = QStringLiteral("Server \"") + name + QStringLiteral("\" saved and set as active.");
        const QString kept = kept_unreadable_sentence(saved.kept_unreadable);
        if (!kept.isEmpty())
            result += QLatin1Char('\n') + kept;
        show_plain_message(this, QMessageBox::Information, QStringLiteral("Saved"), result);
    });
}

void UploadConfigDialog::test_connection() {
    ServerForm* form = current_form();
    if (!form)
        return;
    const ServerConfig config = form->get_config();
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    // On a worker thread, which ends at the latest with the backends' time-outs; a dialog closed
    // meanwhile takes the watcher with it and the result is dropped.
    test_button_->setEnabled(false);
    test_button_->setText(QStringLiteral("Testing..."));
    auto* watcher = new QFutureWatcher<UploadResult>(this);
    connect(watcher, &QFutureWatcher<UploadResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        test_button_->setText(QStringLiteral("Test Connection"));
        test_button_->setEnabled(true);
        show_test_result(watcher->result());
        emit test_finished();
    });
    watcher->setFuture(
        QtConcurrent::run([config, png] { return upload(config, UploadBody(png), QStringLiteral("png")); }));
}

void UploadConfigDialog::show_test_result(const UploadResult& result) {
    // Concatenated, not chained .arg() calls: a "%2" inside the URL (a percent-escape) must not
    // be taken for a place holder.
    if (result.success) {
        show_plain_message(this, QMessageBox::Information, QStringLiteral("Success"),
                           QStringLiteral("Connection successful!\nTest URL: ") + result.url +
                               QStringLiteral("\nTime: ") + QString::number(result.elapsed_ms) + QStringLiteral("ms"));
    } else {
        show_plain_message(this, QMessageBox::Warning, QStringLiteral("Failed"),
                           QStringLiteral("Connection failed:\n") + result.error);
    }
}

}  // namespace folvane
