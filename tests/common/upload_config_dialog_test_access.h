#pragma once
// The upload server dialog's state and widgets as the tests see them: UploadConfigDialog names
// this struct its friend.  UploadConfigDialogTestAccess(d).server_list() is the server list;
// the static takes no dialog.

#include "dialogs/upload_config_dialog.h"

namespace folvane {

struct UploadConfigDialogTestAccess {
    UploadConfigDialog& d;

    explicit UploadConfigDialogTestAccess(UploadConfigDialog& dialog) : d(dialog) {}

    const std::optional<std::string>& editing_id() const { return d.editing_id_; }
    QListWidget* server_list() const { return d.server_list_; }
    QLineEdit* name_edit() const { return d.name_edit_; }
    QComboBox* type_combo() const { return d.type_combo_; }
    QStackedWidget* form_stack() const { return d.form_stack_; }
    ServerForm* form(const std::string& type) const { return d.form_widgets_.at(type); }

    static QIcon active_icon() { return UploadConfigDialog::active_icon(); }
};

}  // namespace folvane
