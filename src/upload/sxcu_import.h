#pragma once
// ShareX custom uploader files (.sxcu, JSON) turned into an entry of the "http" server type.
// What the HTTP type can do is taken over; anything else is refused as a whole, with a sentence
// naming the field, so that nothing half-imported is ever saved.
//
// Taken over:
//   Name                   the server's name (empty: the host of RequestURL)
//   DestinationType        must include ImageUploader or FileUploader (absent: accepted)
//   RequestMethod          POST, PUT or PATCH ("method"); RequestType in older files; absent: POST
//   RequestURL             "upload_url" (http or https)
//   Parameters             "query": added to the upload URL, percent-encoded, at upload time
//   Headers                "headers"
//   Body                   MultipartFormData only (absent in older files: the same)
//   Arguments              "form_fields": text parts sent with the file
//   FileFormName           "field_name" (required)
//   ResponseType           Text only (absent: Text)
//   URL                    "response_url": the text around {json:path} / $json:path$ and
//                          {response}, written in the syntax of response_template.h; empty:
//                          the whole reply, as ShareX takes it
// Ignored: Version, ThumbnailURL, DeletionURL, ErrorMessage, Data (only read for other bodies).
// Refused: other bodies, a non-empty RegexList, {regex:...}/$1$ and {xml:...} in URL, and any
// value filled at upload time ({input}, {filename}, {random:...}, {select:...}, {prompt:...},
// {base64:...}, {header:...}, ... and their $...$ forms) in any field that is sent.
//
// The values of headers, form fields and query items are secrets: the entry holds them in plain,
// as a record from load_settings() does, and a save puts them into the credential store.

#include "settings/settings.h"

#include <QByteArray>
#include <QString>

namespace folvane {

struct SxcuImport {
    // On success: "name", "type" ("http") and every key of the HTTP type, in the field table's
    // order; no "id" (insert_server() gives one).
    ServerConfig entry;
    QString error;  // on refusal: a sentence naming the field; "" on success
    bool ok() const { return error.isEmpty(); }
};

// The entry for the .sxcu file's bytes (UTF-8, with or without a byte order mark).
SxcuImport import_sxcu(const QByteArray& bytes);

// The same for the file at `path`; a file that cannot be read, or is far too large for an
// uploader, gives an error as a refusal does.
SxcuImport import_sxcu_file(const QString& path);

}  // namespace folvane
