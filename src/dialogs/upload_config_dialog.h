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
//  - otherwise the caller's notice (set_notice()), until a save makes a usable server active;
//  - when the credential store could not give the passwords and keys, that this is so.
//
// Nothing in it waits.  The dialog opens at once with the settings file's fields; the password
// and key fields show "Loading..." (disabled) until the credential store answers, then fill in
// (secrets_loaded()).  When the store fails or gives no answer in time they are enabled empty:
// a save then keeps the stored secrets of every field left empty.  "+ Add", "Remove" and "Save"
// write in the background with the buttons disabled (write_finished()); a failure is shown and
// the form keeps what was typed.  "Test Connection" uploads a tiny picture on a worker thread,
// the button reading "Testing..." (test_finished()); closing the dialog drops the result.

#include "settings/settings.h"

#include <QDialog>
#include <QIcon>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace folvane {

class ServerForm;
struct UploadResult;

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
    // The credential store answered (or failed): the secret fields are usable now.
    void secrets_loaded();
    // An add, remove or save has ended, its result box included; `ok` when it was written.
    void write_finished(bool ok);
    // A connection test has ended and its result was shown.
    void test_finished();

private:
    // The buttons, the type selector and the server list.
    void add_new();
    void choose_import();
    void import_file(const QString& path);
    // Adds `server` (it gets its id), saves, and selects it in the list once written.
    void add_and_select(ServerConfig& server);
    void remove_selected();
    void save_current();
    void test_connection();
    void show_test_result(const UploadResult& result);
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
    // Saves `record` in the background with the buttons disabled.  On success it becomes the
    // dialog's record and `after` runs with what the save did; a failure is logged and shown,
    // and the dialog's record stays as it was.
    void write(Settings record, std::function<void(const SavedSettings&)> after);
    void on_secrets(const SecretsRead& read);
    void set_busy(bool busy);

    Settings settings_;
    SecretsRead secrets_read_;               // what the credential store gave so far
    bool secrets_pending_ = true;            // until the credential store answered
    std::optional<std::string> editing_id_;  // the server Save writes; none until one is loaded, and after Remove
    QListWidget* server_list_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QComboBox* type_combo_ = nullptr;
    QStackedWidget* form_stack_ = nullptr;
    std::map<std::string, ServerForm*> form_widgets_;
    QLabel* notice_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* test_button_ = nullptr;
    QString secrets_notice_;     // while the credential store could not give the secrets
    QString notice_text_;        // the caller's notice
    QString unreadable_notice_;  // while the settings stand in for an unreadable file
    QString builtin_notice_;     // while the built-in server is shown and not set up here
};

}  // namespace folvane
