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
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace folvane {

class ServerForm;

// Server type -> label, in the order of the type selector and the form stack.
extern const std::vector<std::pair<std::string, QString>> TYPE_LABELS;

class UploadConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit UploadConfigDialog(QWidget* parent = nullptr);

    // One line above the form saying why the dialog opened (e.g. the active server cannot be
    // used); "" hides it.
    void set_notice(const QString& text);

signals:
    void servers_changed();

public slots:
    void _add_new();
    void _remove_selected();
    void _save_current();
    void _test_connection();
    void _on_type_change(int index);
    void _on_select(int row);

public:
    void _refresh_list();
    static QIcon _active_icon();
    void _load_server(const ServerConfig& server);

    Settings _settings;
    std::optional<std::string> _editing_id;
    QListWidget* _server_list = nullptr;
    QLineEdit* _name_edit = nullptr;
    QComboBox* _type_combo = nullptr;
    QStackedWidget* _form_stack = nullptr;
    std::map<std::string, ServerForm*> _form_widgets;

private:
    ServerForm* _current_form() const;
    void _show_notice(const QString& text);
    // Runs a change that writes the settings file; a failure is logged and shown, and false
    // comes back.
    template <class F>
    bool _write(F&& change);

    QLabel* _notice = nullptr;
    QString notice_text_;
};

}  // namespace folvane
