#include "dialogs/server_forms.h"

#include "settings/installation.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

namespace folvane {

namespace {

// The one header the form shows and edits; an entry's other headers (an imported uploader's API
// key, say) are kept as they were loaded.
constexpr char kAuthHeader[] = "Authorization";

// The headers of `server` other than Authorization (in any spelling of the name).  The built-in
// entry keeps none: its headers come from the installation at every load and are never written.
ServerConfig other_headers(const ServerConfig& server, const char* key) {
    ServerConfig others = ServerConfig::object();
    if (!server.is_object() || get_string(server, "id") == QLatin1String(kBuiltinServerId))
        return others;
    const auto found = server.find(key);
    if (found == server.end() || !found->is_object())
        return others;
    const ServerConfig& headers = *found;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (QString::fromStdString(it.key()).compare(QLatin1String(kAuthHeader), Qt::CaseInsensitive) != 0)
            others[it.key()] = it.value();
    return others;
}

QString fallback_text(const ServerField& field) {
    return field.fallback.is_string() ? QString::fromStdString(field.fallback.get<std::string>()) : QString();
}

// The text a line edit starts with, and what an entry without the key shows.
QString start_text(const ServerField& field) { return field.form_fills_fallback ? fallback_text(field) : QString(); }

}  // namespace

ServerForm::ServerForm(const ServerType& type, QWidget* parent)
    : QWidget(parent), type_(type), layout_(new QFormLayout(this)) {
    setObjectName(QStringLiteral("form_") + QString::fromLatin1(type.id));
    layout_->setVerticalSpacing(8);
    layout_->setContentsMargins(0, 0, 0, 0);
    for (const ServerField& field : type.fields) {
        if (!field.in_form) {
            editors_.push_back(nullptr);
            continue;
        }
        QWidget* editor = nullptr;
        const QString label = QString::fromUtf8(field.label);
        switch (field.kind) {
        case FieldKind::Text:
        case FieldKind::Path:
        case FieldKind::Secret:
        case FieldKind::Headers: {
            auto* line = new QLineEdit(this);
            line->setPlaceholderText(QString::fromUtf8(field.placeholder));
            if (field.kind == FieldKind::Secret || field.kind == FieldKind::Headers)
                line->setEchoMode(QLineEdit::Password);
            line->setText(start_text(field));
            layout_->addRow(label, line);
            editor = line;
            break;
        }
        case FieldKind::Port: {
            auto* port = new QSpinBox(this);
            port->setRange(1, 65535);
            port->setValue(field.fallback.is_number_integer() ? field.fallback.get<int>() : 1);
            layout_->addRow(label, port);
            editor = port;
            break;
        }
        case FieldKind::Boolean: {
            auto* box = new QCheckBox(label, this);
            box->setChecked(field.fallback.is_boolean() && field.fallback.get<bool>());
            layout_->addRow(QString(), box);
            editor = box;
            break;
        }
        }
        editor->setObjectName(QString::fromLatin1(field.key));
        editors_.push_back(editor);
    }
}

ServerConfig ServerForm::get_config() const {
    ServerConfig c = ServerConfig::object();
    c["type"] = type_.id;
    for (size_t i = 0; i < type_.fields.size(); ++i) {
        const ServerField& field = type_.fields[i];
        QWidget* editor = editors_[i];
        if (!editor) {
            if (kept_.contains(field.key))
                c[field.key] = kept_.at(field.key);
            continue;
        }
        switch (field.kind) {
        case FieldKind::Text:
        case FieldKind::Path: {
            const std::string text = static_cast<QLineEdit*>(editor)->text().trimmed().toStdString();
            c[field.key] = text.empty() && field.form_fills_fallback ? field.fallback : ServerConfig(text);
            break;
        }
        case FieldKind::Secret:
            c[field.key] = static_cast<QLineEdit*>(editor)->text().toStdString();
            break;
        case FieldKind::Port:
            c[field.key] = static_cast<QSpinBox*>(editor)->value();
            break;
        case FieldKind::Boolean:
            c[field.key] = static_cast<QCheckBox*>(editor)->isChecked();
            break;
        case FieldKind::Headers: {
            const std::string auth = static_cast<QLineEdit*>(editor)->text().trimmed().toStdString();
            c[field.key] = kept_.contains(field.key) ? kept_.at(field.key) : ServerConfig::object();
            if (!auth.empty())
                c[field.key][kAuthHeader] = auth;
            break;
        }
        }
    }
    return c;
}

void ServerForm::set_secrets_loading(bool loading) {
    for (size_t i = 0; i < type_.fields.size(); ++i) {
        const ServerField& field = type_.fields[i];
        if (field.kind != FieldKind::Secret && field.kind != FieldKind::Headers)
            continue;
        auto* line = qobject_cast<QLineEdit*>(editors_[i]);
        if (!line)  // a field the form does not show
            continue;
        if (loading)
            line->clear();
        line->setEnabled(!loading);
        line->setPlaceholderText(loading ? QStringLiteral("Loading...") : QString::fromUtf8(field.placeholder));
    }
}

void ServerForm::load_secrets(const ServerConfig& server) {
    for (size_t i = 0; i < type_.fields.size(); ++i) {
        const ServerField& field = type_.fields[i];
        if (!editors_[i]) {
            // A field the form does not show keeps the entry's value, secrets now included.
            if ((field.kind == FieldKind::Secret || field.kind == FieldKind::Headers) && server.is_object() &&
                server.contains(field.key))
                kept_[field.key] = server.at(field.key);
            continue;
        }
        if (field.kind == FieldKind::Headers && server.is_object() && server.contains(field.key))
            kept_[field.key] = other_headers(server, field.key);
        auto* line = qobject_cast<QLineEdit*>(editors_[i]);
        if (!line || !line->text().isEmpty())
            continue;
        if (field.kind == FieldKind::Secret) {
            line->setText(get_string(server, field.key));
        } else if (field.kind == FieldKind::Headers) {
            const auto headers = server.is_object() ? server.find(field.key) : server.end();
            if (headers != server.end())
                line->setText(get_string(*headers, kAuthHeader));
        }
    }
}

void ServerForm::load_config(const ServerConfig& server) {
    kept_ = ServerConfig::object();
    for (size_t i = 0; i < type_.fields.size(); ++i) {
        const ServerField& field = type_.fields[i];
        QWidget* editor = editors_[i];
        if (!editor) {
            if (server.is_object() && server.contains(field.key))
                kept_[field.key] = server.at(field.key);
            continue;
        }
        switch (field.kind) {
        case FieldKind::Text:
        case FieldKind::Path:
        case FieldKind::Secret:
            static_cast<QLineEdit*>(editor)->setText(get_string(server, field.key, start_text(field)));
            break;
        case FieldKind::Port:
            static_cast<QSpinBox*>(editor)->setValue(
                get_int(server, field.key, field.fallback.is_number_integer() ? field.fallback.get<int>() : 1));
            break;
        case FieldKind::Boolean:
            static_cast<QCheckBox*>(editor)->setChecked(
                setting_flag(server, field.key, field.fallback.is_boolean() && field.fallback.get<bool>()));
            break;
        case FieldKind::Headers: {
            const auto headers = server.is_object() ? server.find(field.key) : server.end();
            static_cast<QLineEdit*>(editor)->setText(headers != server.end() ? get_string(*headers, kAuthHeader)
                                                                             : QString());
            kept_[field.key] = other_headers(server, field.key);
            break;
        }
        }
    }
}

}  // namespace folvane
