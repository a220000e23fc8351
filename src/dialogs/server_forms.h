#pragma once
// The forms of the upload server dialog, one per server type.  Each shows the fields of its type
// in labelled rows; get_config() reads them into a new server entry holding "type" and every key
// of the type, load_config() fills them from an entry (the type's fallback for a missing key or a
// value of the wrong kind, as found in files edited by hand).
//
// Every field carries its settings key as object name ("host", "port", ...).

#include "settings/settings.h"

#include <QWidget>

class QCheckBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;

namespace folvane {

class ServerForm : public QWidget {
    Q_OBJECT
public:
    explicit ServerForm(QWidget* parent = nullptr);
    virtual ServerConfig get_config() const = 0;
    virtual void load_config(const ServerConfig& server) = 0;

protected:
    QLineEdit* add_line(const QString& label, const char* key, const QString& placeholder, bool password = false);
    QSpinBox* add_port(int initial);
    QFormLayout* layout_;
};

class ServerFormSFTP : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormSFTP(QWidget* parent = nullptr);
    ServerConfig get_config() const override;
    void load_config(const ServerConfig& server) override;

private:
    QLineEdit* host_;
    QSpinBox* port_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLineEdit* key_path_;
    QLineEdit* remote_dir_;
    QLineEdit* url_prefix_;
};

class ServerFormFTP : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormFTP(QWidget* parent = nullptr);
    ServerConfig get_config() const override;
    void load_config(const ServerConfig& server) override;

private:
    QLineEdit* host_;
    QSpinBox* port_;
    QLineEdit* username_;
    QLineEdit* password_;
    QCheckBox* use_tls_;
    QLineEdit* remote_dir_;
    QLineEdit* url_prefix_;
};

class ServerFormS3 : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormS3(QWidget* parent = nullptr);
    ServerConfig get_config() const override;
    void load_config(const ServerConfig& server) override;

private:
    QLineEdit* endpoint_url_;
    QLineEdit* region_;
    QLineEdit* bucket_;
    QLineEdit* key_id_;
    QLineEdit* key_secret_;
    QLineEdit* prefix_;
    QLineEdit* url_prefix_;
};

// Shows and writes the "Authorization" header only; other headers are neither shown nor kept.
class ServerFormHTTP : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormHTTP(QWidget* parent = nullptr);
    ServerConfig get_config() const override;
    void load_config(const ServerConfig& server) override;

private:
    QLineEdit* upload_url_;
    QLineEdit* field_name_;
    QLineEdit* auth_header_;
    QLineEdit* response_url_key_;
    QLineEdit* url_prefix_;
};

}  // namespace folvane
