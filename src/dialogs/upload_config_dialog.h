#pragma once
// The upload server dialog: the server list on the left; the name, the type and the form of the
// selected server on the right, with "Test Connection" and "Save".  Works on its own copy of the
// settings; "+ Add", "Remove" and "Save" write that copy to the settings file at once.
//
// Tests and callers find its widgets by object name: "server_list", "name_edit", "type_combo",
// "form_stack" and one form per type ("form_sftp", ... see server_forms.h).
//
// "Import..." (object name "import_button") opens a file chooser ("import_chooser") for a ShareX
// custom uploader (.sxcu, upload/sxcu_import.h); the server it gives is added and saved as
// "+ Add" does, and selected.  A refused file adds nothing and says why in a message box.
//
// It opens on the active server, selected in the list and loaded into the form.  A notice line
// above the form (object name "notice") says, one line each:
//  - while the settings are the defaults standing in for a settings file that could not be read,
//    that this is so (the result of the save that replaced the file says where its copy went);
//  - when the server shown is the built-in one and this installation does not set it up, how to
//    add a server instead;
//  - otherwise the caller's notice (set_notice()), until a save makes a usable server active.

#include "settings/settings.h"

#include <QDialog>
#include <QIcon>
#include <map>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace folvane {

class ServerForm;

class UploadConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit UploadConfigDialog(QWidget* parent = nullptr);

    // One line above the form saying why the dialog opened (e.g. the active server cannot be
    // used); "" hides it.  It goes once a save made a server active that can be used.
    void set_notice(const QString& text);

    // The id of the server that Save writes: none until one is loaded, and after Remove.
    const std::optional<std::string>& editing_id() const { return editing_id_; }

    // The green dot of the active server in the list.
    static QIcon active_icon();

signals:
    void servers_changed();

private:
    // The buttons, the type selector and the server list.
    void add_new();
    void choose_import();
    void import_file(const QString& path);
    void remove_selected();
    void save_current();
    void test_connection();
    void on_type_change(int index);
    void on_select(int row);

    // Fills the list from the record; loads nothing, and keeps the row of the server being
    // edited current.
    void refresh_list();
    void load_server(const ServerConfig& server);
    ServerForm* current_form() const;
    // Shows the notice lines for the server loaded (or none) and the state of the settings.
    void update_notice();
    // Selects the row of the active server, which loads it; none: nothing changes.
    void select_active();
    // Runs a change that writes the settings file; a failure is logged and shown, and false
    // comes back.  On success, what the save did is in `saved`.
    template <class F>
    bool write(F&& change, SavedSettings& saved);

    Settings settings_;
    std::optional<std::string> editing_id_;  // the server Save writes; none until one is loaded, and after Remove
    QListWidget* server_list_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QComboBox* type_combo_ = nullptr;
    QStackedWidget* form_stack_ = nullptr;
    std::map<std::string, ServerForm*> form_widgets_;
    QLabel* notice_ = nullptr;
    QString notice_text_;        // the caller's notice
    QString unreadable_notice_;  // while the settings stand in for an unreadable file
    QString builtin_notice_;     // while the built-in server is shown and not set up here
};

}  // namespace folvane
