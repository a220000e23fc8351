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
    QLineEdit* _add_line(const QString& label, const char* key, const QString& placeholder, bool password = false);
    QSpinBox* _add_port(int initial);
    QFormLayout* _layout;
};

class ServerFormSFTP : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormSFTP(QWidget* parent = nullptr);
    ServerConfig get_config() const override;
    void load_config(const ServerConfig& server) override;

private:
    QLineEdit* _host;
    QSpinBox* _port;
    QLineEdit* _username;
    QLineEdit* _password;
    QLineEdit* _key_path;
    QLineEdit* _remote_dir;
    QLineEdit* _url_prefix;
};

class ServerFormFTP : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormFTP(QWidget* parent = nullptr);
    ServerConfig get_config() const override;
    void load_config(const ServerConfig& server) override;

private:
    QLineEdit* _host;
    QSpinBox* _port;
    QLineEdit* _username;
    QLineEdit* _password;
    QCheckBox* _use_tls;
    QLineEdit* _remote_dir;
    QLineEdit* _url_prefix;
};

class ServerFormS3 : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormS3(QWidget* parent = nullptr);
    ServerConfig get_config() const override;
    void load_config(const ServerConfig& server) override;

private:
    QLineEdit* _endpoint_url;
    QLineEdit* _region;
    QLineEdit* _bucket;
    QLineEdit* _key_id;
    QLineEdit* _key_secret;
    QLineEdit* _prefix;
    QLineEdit* _url_prefix;
};

// Shows and writes the "Authorization" header only; other headers are neither shown nor kept.
class ServerFormHTTP : public ServerForm {
    Q_OBJECT
public:
    explicit ServerFormHTTP(QWidget* parent = nullptr);
    ServerConfig get_config() const override;
    void load_config(const ServerConfig& server) override;

private:
    QLineEdit* _upload_url;
    QLineEdit* _field_name;
    QLineEdit* _auth_header;
    QLineEdit* _response_url_key;
    QLineEdit* _url_prefix;
};

}  // namespace folvane
