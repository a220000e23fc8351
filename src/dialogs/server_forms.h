#pragma once
// The form of one server type in the upload server dialog, built from the type's rows in the
// field table (settings/server_fields.h): one labelled row per field.  get_config() reads the
// rows into a new server entry holding "type" and every key of the type, in the table's order;
// load_config() fills them from an entry (the row's fallback for a missing key or a value of the
// wrong kind, as found in files edited by hand).
//
// The form's object name is "form_" + the type ("form_sftp"); every field carries its settings
// key as object name ("host", "port", ...).  What each kind shows and writes:
//   Text, Path  a line edit, written trimmed; a row that fills its fallback starts with it and
//               writes it when left empty
//   Secret      a line edit shown as dots, written as typed
//   Port        a spin box 1..65535 starting at the fallback
//   Boolean     a check box
//   Headers     a line edit (dots) for the "Authorization" header only: other headers are
//               neither shown nor kept; an empty one writes an empty object
// A row that is not in the form (ServerField::in_form) has no widget: get_config() writes the
// value load_config() was given, as it was, and nothing when the entry had none.

#include "settings/server_fields.h"
#include "settings/settings.h"

#include <QWidget>
#include <vector>

class QFormLayout;

namespace folvane {

class ServerForm : public QWidget {
    Q_OBJECT
public:
    explicit ServerForm(const ServerType& type, QWidget* parent = nullptr);

    const ServerType& type() const { return type_; }
    ServerConfig get_config() const;
    void load_config(const ServerConfig& server);

    // The Secret and Headers rows only: while `loading`, they are disabled and empty with the
    // placeholder "Loading..."; afterwards enabled with their usual placeholder.
    void set_secrets_loading(bool loading);
    // Fills the Secret and Headers rows that are empty from `server`, as load_config() does.
    void load_secrets(const ServerConfig& server);

private:
    const ServerType& type_;
    QFormLayout* layout_;
    std::vector<QWidget*> editors_;  // one per row of the type, in its order; null for rows not in the form
    ServerConfig kept_ = ServerConfig::object();  // the loaded values of the rows not in the form
};

}  // namespace folvane
