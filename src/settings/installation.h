#pragma once
// Installation settings of the built-in upload service: its host name and its upload key.
// They are never compiled in and never written to settings.json or the credential store.
// Each comes from the environment (FOLVANE_SERVICE_HOST, FOLVANE_UPLOAD_KEY) when set and
// non-empty, otherwise from folvane.ini in the resource folder:
//
//     [builtin_service]
//     host=uploads.example.com
//     upload_key=<43 characters of URL-safe Base64>
//
// When either is missing the built-in entry still exists, with empty parts; uploads to it should
// check builtin_service_configured() and fail with a clear message.

#include "settings/settings.h"

#include <QString>

namespace folvane {

inline constexpr char kBuiltinServerId[] = "folvane";

// The path of folvane.ini: resource_dir() + "/folvane.ini".
QString installation_file_path();

struct InstallationSettings {
    QString service_host;
    QString upload_key;
};

// The environment's values, else those of the ini file at `ini_path` (missing: empty).
InstallationSettings read_installation_settings(const QString& ini_path);

QString builtin_service_host();
QString builtin_upload_key();

// True when both the host and the upload key are set.
bool builtin_service_configured();

// What the installation lacks for the built-in service: "no service host", "no upload key", or
// "" when it has both.
QString builtin_service_missing();

// Why an upload to `entry` cannot work: the built-in entry while the installation lacks its host
// or upload key, and the entry still points at the built-in service (the user may have pointed
// it elsewhere).  "" for every other entry.  The text is a sentence for the error toast.
QString builtin_service_problem(const ServerConfig& entry);

// A fresh copy of the built-in server entry: "id", "name", "type", "upload_url", "field_name",
// "headers" (one "X-Upload-Key"), "response_url_key", "url_prefix", in this order.
ServerConfig builtin_server();

}  // namespace folvane
