#pragma once
// The upload server dialog: the server list on the left; the name, the type and the form of the
// selected server on the right, with "Test Connection" and "Save".  Works on its own copy of the
// settings; "+ Add", "Remove" and "Save" write that copy to the settings file at once.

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
    // used); "" hides it.
    void set_notice(const QString& text);

signals:
    void servers_changed();

private:
    friend struct UploadConfigDialogTestAccess;  // tests/common/upload_config_dialog_test_access.h

    // The buttons, the type selector and the server list.
    void add_new();
    void remove_selected();
    void save_current();
    void test_connection();
    void on_type_change(int index);
    void on_select(int row);

    void refresh_list();
    // The green dot of the active server in the list.
    static QIcon active_icon();
    void load_server(const ServerConfig& server);
    ServerForm* current_form() const;
    void show_notice(const QString& text);
    // Runs a change that writes the settings file; a failure is logged and shown, and false
    // comes back.
    template <class F>
    bool write(F&& change);

    Settings settings_;
    std::optional<std::string> editing_id_;  // the server Save writes; none until one is loaded, and after Remove
    QListWidget* server_list_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QComboBox* type_combo_ = nullptr;
    QStackedWidget* form_stack_ = nullptr;
    std::map<std::string, ServerForm*> form_widgets_;
    QLabel* notice_ = nullptr;
    QString notice_text_;
};

}  // namespace folvane
