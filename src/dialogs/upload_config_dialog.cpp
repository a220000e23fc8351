#include "dialogs/upload_config_dialog.h"

#include "base/logging.h"
#include "dialogs/message_box.h"
#include "dialogs/save_failure_box.h"
#include "dialogs/server_forms.h"
#include "platform/system_font.h"
#include "settings/installation.h"
#include "ui/app_icon.h"
#include "ui/theme.h"
#include "upload/upload_backends.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace folvane {

const std::vector<std::pair<std::string, QString>> TYPE_LABELS = {
    {"sftp", QStringLiteral("SFTP / SSH")},
    {"ftp", QStringLiteral("FTP")},
    {"s3", QStringLiteral("S3 / Cloudflare R2")},
    {"http", QStringLiteral("Custom HTTP API")},
};

namespace {

QString type_label(const std::string& type) {
    for (const auto& [t, label] : TYPE_LABELS) {
        if (t == type)
            return label;
    }
    return QStringLiteral("Unknown");
}

bool has_entry_id(const ServerConfig& entry, const std::string& id) {
    return entry.is_object() && entry.contains("id") && entry.at("id") == id;
}

// The wait cursor for as long as the dialog is busy.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

template <class F>
bool UploadConfigDialog::_write(F&& change) {
    try {
        change();
        return true;
    } catch (const std::exception& e) {
        log_current_exception(lcApp(), QtCriticalMsg, QStringLiteral("Saving the upload settings failed"));
        report_settings_save_failure(this, QString::fromUtf8(e.what()));
        return false;
    }
}

UploadConfigDialog::UploadConfigDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Upload Settings"));
    setMinimumSize(600, 520);
    setStyleSheet(dark_style());
    setWindowIcon(get_app_icon());

    _settings = load_settings();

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
    _server_list = new QListWidget(left);
    left_layout->addWidget(_server_list, 1);
    auto* list_buttons = new QHBoxLayout();
    list_buttons->setSpacing(4);
    auto* add_button = new QPushButton(QStringLiteral("+ Add"), left);
    add_button->setObjectName(QStringLiteral("primary"));
    auto* remove_button = new QPushButton(QStringLiteral("Remove"), left);
    remove_button->setObjectName(QStringLiteral("danger"));
    list_buttons->addWidget(add_button);
    list_buttons->addWidget(remove_button);
    left_layout->addLayout(list_buttons);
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
    // A line of explanation above the form, shown only when there is something to explain (the
    // built-in service is not set up in this installation).
    _notice = new QLabel(right);
    _notice->setObjectName(QStringLiteral("notice"));
    _notice->setTextFormat(Qt::PlainText);
    _notice->setWordWrap(true);
    _notice->setStyleSheet(QStringLiteral("color: #f0c36d; background: transparent;"));
    _notice->hide();
    right_layout->addWidget(_notice);
    auto* name_row = new QHBoxLayout();
    name_row->addWidget(new QLabel(QStringLiteral("Name:"), right));
    _name_edit = new QLineEdit(right);
    _name_edit->setPlaceholderText(QStringLiteral("e.g. My Server"));
    name_row->addWidget(_name_edit, 1);
    right_layout->addLayout(name_row);
    auto* type_row = new QHBoxLayout();
    type_row->addWidget(new QLabel(QStringLiteral("Type:"), right));
    _type_combo = new QComboBox(right);
    for (const auto& [type, label] : TYPE_LABELS)
        _type_combo->addItem(label, QString::fromStdString(type));
    type_row->addWidget(_type_combo, 1);
    right_layout->addLayout(type_row);

    _form_stack = new QStackedWidget();
    for (const auto& [type, label] : TYPE_LABELS) {
        ServerForm* form = nullptr;
        if (type == "sftp")
            form = new ServerFormSFTP();
        else if (type == "ftp")
            form = new ServerFormFTP();
        else if (type == "s3")
            form = new ServerFormS3();
        else
            form = new ServerFormHTTP();
        _form_stack->addWidget(form);
        _form_widgets[type] = form;
    }
    auto* scroll = new QScrollArea(right);
    scroll->setWidgetResizable(true);
    scroll->setWidget(_form_stack);
    right_layout->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* test_button = new QPushButton(QStringLiteral("Test Connection"), right);
    auto* save_button = new QPushButton(QStringLiteral("Save"), right);
    save_button->setObjectName(QStringLiteral("primary"));
    actions->addWidget(test_button);
    actions->addWidget(save_button);
    right_layout->addLayout(actions);
    root->addWidget(right, 1);

    // Return in a field saves the server being edited, as the primary button says; it never adds
    // or removes a server.
    set_only_default_button(this, save_button);

    connect(_type_combo, &QComboBox::currentIndexChanged, this, &UploadConfigDialog::_on_type_change);
    connect(add_button, &QPushButton::clicked, this, &UploadConfigDialog::_add_new);
    connect(remove_button, &QPushButton::clicked, this, &UploadConfigDialog::_remove_selected);
    connect(save_button, &QPushButton::clicked, this, &UploadConfigDialog::_save_current);
    connect(test_button, &QPushButton::clicked, this, &UploadConfigDialog::_test_connection);

    _refresh_list();
    // Connected only now: filling the list loads nothing.
    connect(_server_list, &QListWidget::currentRowChanged, this, &UploadConfigDialog::_on_select);
}

void UploadConfigDialog::_refresh_list() {
    _server_list->clear();
    const auto servers = _settings.find("upload_servers");
    if (servers == _settings.end() || !servers->is_array())
        return;
    const auto active = _settings.find("active_server_id");
    for (const auto& entry : *servers) {
        const QString name = get_string(entry, "name", QStringLiteral("Unnamed"));
        const std::string type = get_string(entry, "type", QStringLiteral("sftp")).toStdString();
        auto* item = new QListWidgetItem(name + QLatin1Char('\n') + type_label(type));
        const bool has_id = entry.is_object() && entry.contains("id") && entry.at("id").is_string();
        if (has_id)
            item->setData(Qt::UserRole, QString::fromStdString(entry.at("id").get<std::string>()));
        if (has_id && active != _settings.end() && *active == entry.at("id"))
            item->setIcon(_active_icon());
        _server_list->addItem(item);
    }
}

QIcon UploadConfigDialog::_active_icon() {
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

void UploadConfigDialog::_on_select(int row) {
    guarded(lcApp(), "upload settings: selecting a server failed", [&] {
        if (row < 0)
            return;
        const QListWidgetItem* item = _server_list->item(row);
        if (!item || !item->data(Qt::UserRole).isValid())
            return;
        const std::string id = item->data(Qt::UserRole).toString().toStdString();
        for (const auto& entry : _settings["upload_servers"]) {
            if (entry.is_object() && entry.contains("id") && entry.at("id") == id) {
                _load_server(entry);
                return;
            }
        }
    });
}

void UploadConfigDialog::set_notice(const QString& text) {
    notice_text_ = text;
    _show_notice(text);
}

void UploadConfigDialog::_show_notice(const QString& text) {
    _notice->setText(text);
    _notice->setVisible(!text.isEmpty());
}

void UploadConfigDialog::_load_server(const ServerConfig& server) {
    _editing_id = get_string(server, "id").toStdString();
    _name_edit->setText(get_string(server, "name"));
    const std::string type = get_string(server, "type", QStringLiteral("sftp")).toStdString();
    const int index = _type_combo->findData(QString::fromStdString(type));
    if (index >= 0)
        _type_combo->setCurrentIndex(index);
    const auto form = _form_widgets.find(type);
    if (form != _form_widgets.end())
        form->second->load_config(server);

    // The built-in entry without an installation to point it at would show "https:///files/..."
    // addresses: say instead that the service is not set up.  The entry itself stays as it is.
    const QString missing = builtin_service_problem(server).isEmpty() ? QString() : builtin_service_missing();
    const bool hide_addresses = !missing.isEmpty() && BUILTIN_SERVICE_HOST().isEmpty();
    for (const auto& [form_type, form_widget] : _form_widgets) {
        for (const char* key : {"upload_url", "url_prefix"}) {
            auto* edit = form_widget->findChild<QLineEdit*>(QString::fromLatin1(key));
            if (!edit)
                continue;
            const char* kUsualPlaceholder = "folvane_usual_placeholder";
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
    if (!missing.isEmpty()) {
        _show_notice(get_string(server, "name") +
                     QStringLiteral(" is not set up in this installation (folvane.ini gives ") + missing +
                     QStringLiteral(")."));
    } else {
        _show_notice(notice_text_);
    }
}

void UploadConfigDialog::_on_type_change(int index) {
    if (index >= 0 && index < _form_stack->count())
        _form_stack->setCurrentIndex(index);
}

ServerForm* UploadConfigDialog::_current_form() const {
    const std::string type = _type_combo->currentData().toString().toStdString();
    const auto form = _form_widgets.find(type);
    return form == _form_widgets.end() ? nullptr : form->second;
}

void UploadConfigDialog::_add_new() {
    ServerConfig server = {{"name", "New Server"}, {"type", "sftp"},   {"host", ""},
                           {"port", 22},           {"username", ""},   {"password", ""},
                           {"key_path", ""},       {"remote_dir", ""}, {"url_prefix", ""}};
    QString id;
    if (!_write([&] { id = add_server(_settings, server); }))
        return;
    _refresh_list();
    for (int row = 0; row < _server_list->count(); ++row) {
        if (_server_list->item(row)->data(Qt::UserRole).toString() == id) {
            _server_list->setCurrentRow(row);
            break;
        }
    }
    emit servers_changed();
}

void UploadConfigDialog::_remove_selected() {
    const QListWidgetItem* item = _server_list->currentItem();
    if (!item)
        return;
    const QString id = item->data(Qt::UserRole).toString();
    if (!_write([&] { remove_server(_settings, id); }))
        return;
    _refresh_list();
    _editing_id.reset();
    emit servers_changed();
}

void UploadConfigDialog::_save_current() {
    if (!_editing_id)
        return;
    ServerForm* form = _current_form();
    if (!form)
        return;
    ServerConfig config = form->get_config();
    QString name = _name_edit->text().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Unnamed");
    config["name"] = name.toStdString();
    config["id"] = *_editing_id;
    for (const auto& existing : _settings["upload_servers"]) {
        if (!has_entry_id(existing, *_editing_id) || builtin_service_problem(existing).isEmpty())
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

    auto& servers = _settings["upload_servers"];
    if (!servers.is_array())
        servers = Settings::array();
    for (auto& existing : servers) {
        if (existing.is_object() && existing.contains("id") && existing.at("id") == *_editing_id) {
            existing = entry;
            break;
        }
    }
    _settings["active_server_id"] = *_editing_id;
    if (!_write([&] { save_settings(_settings); }))
        return;
    _refresh_list();
    emit servers_changed();
    show_plain_message(this, QMessageBox::Information, QStringLiteral("Saved"),
                       QStringLiteral("Server \"") + name + QStringLiteral("\" saved and set as active."));
}

void UploadConfigDialog::_test_connection() {
    ServerForm* form = _current_form();
    if (!form)
        return;
    const ServerConfig config = form->get_config();
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    UploadResult result;
    {
        // The dialog waits for the upload, which ends at the latest with the backends' time-outs.
        BusyCursor busy;
        result = upload(config, png, QStringLiteral("png"));
    }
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
