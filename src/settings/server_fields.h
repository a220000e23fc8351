#pragma once
// The fields of each upload server type, as one table: the upload dialog builds its form from a
// type's rows, the settings store keeps the secret kinds out of the file, and the upload backends
// read their typed configs by the same keys.  A new field is one new row.
//
// An entry in the settings file is a JSON object: "id", "name", "type", then one key per row of
// its type, in the order of the rows.

#include <nlohmann/json.hpp>

#include <QString>
#include <string_view>
#include <vector>

namespace folvane {

enum class FieldKind {
    Text,     // one line, written trimmed
    Secret,   // one line shown as dots, written as typed; kept in the credential store
    Port,     // a whole number 1..65535
    Boolean,  // JSON true / false
    Path,     // a local file path, written trimmed
    Headers,  // an object of header name -> value; every value is a secret
};

enum class FieldCheck {
    Optional,  // may be empty
    Required,  // an upload fails when it is missing, empty or blank
};

struct ServerField {
    const char* key;    // the JSON key, also the form widget's object name
    const char* label;  // the form's row label ("Host:")
    FieldKind kind;
    nlohmann::ordered_json fallback;  // the value of a key that is missing from an entry
    FieldCheck check = FieldCheck::Optional;
    const char* placeholder = "";
    // Text: the form starts a new entry with the fallback and writes it for a field left empty.
    bool form_fills_fallback = false;
    // How a failure names the field ("key ID"); "" gives the key itself.
    const char* words = "";
    // False for a row the form neither shows nor starts a new entry with: the form keeps the
    // value an entry brings (imported servers), and a missing key means what it meant before the
    // row existed.
    bool in_form = true;
};

struct ServerType {
    const char* id;     // the entry's "type": "sftp", "ftp", "s3", "http"
    const char* label;  // the type selector's text
    std::vector<ServerField> fields;
};

// Every type, in the order of the dialog's type selector.
const std::vector<ServerType>& server_types();

// The type with this id, or nullptr.
const ServerType* find_server_type(std::string_view id);

// The row of `key` in `type`, or nullptr.
const ServerField* find_server_field(const ServerType& type, std::string_view key);

// The keys of every Secret row of every type, each once.  They are secret in every entry,
// whatever its type: a value left over from another type never reaches the file either.
const std::vector<std::string>& secret_field_keys();

// The keys of every Headers row of every type, each once: each value inside them is a secret.
const std::vector<std::string>& header_field_keys();

// The fields of a new entry of `type`, as its empty form writes them: "type", then each shown row's
// start value ("" for text and secrets, the fallback for ports, booleans and rows that fill it,
// an empty object for headers).
nlohmann::ordered_json new_server_fields(const ServerType& type);

// How failures and the form name a field: its words, else its key.
QString field_words(std::string_view key);

}  // namespace folvane
