#pragma once
// The settings store: one JSON file (settings.json in the application folder) read into a fresh
// `Settings` record by every reader and written back whole by every writer.  There is no cached
// instance and no locking; the last writer wins.
//
// Secret fields of server entries ("password", "s3_key_secret" and every value inside "headers")
// are held in plain in memory but never written to the file: save_settings() puts them into the
// credential store (credential_store.h) and writes "" in their place; load_settings() fills them
// back in.  Secrets that load_settings() could not read stay "" in the record, and a later save of
// that record keeps their stored items unless it holds a new value for them.

#include <nlohmann/json.hpp>

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QObject;

namespace folvane {

// The settings record: a JSON object whose keys keep their insertion order.
using Settings = nlohmann::ordered_json;
// One upload server entry inside "upload_servers": a JSON object with string keys
// ("id", "name", "type" and the keys of its type).
using ServerConfig = nlohmann::ordered_json;

// A failure to write the settings (folder not writable, disk full, credential store unavailable
// while there are secrets to keep).  what() is a complete sentence for a message box.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The defaults, in the order in which their keys are written: "upload_servers", "active_server_id",
// "hotkeys", "save_dir", "image_format", "jpeg_quality", "auto_copy_url", "show_notifications",
// "start_minimized".
Settings default_settings();

// app_data_dir() + "/settings.json".  Fixed at the first call, which also creates the folder.
QString settings_path();

// What load_settings() found at settings_path().
struct SettingsFileStatus {
    // "" when the file was read, or is missing (a first start).  Otherwise why no settings could
    // be taken from it, short enough for a notice: "line 3, column 18", "the file is empty",
    // "Permission denied" (settings_file.h).  The record is then the defaults standing in for it.
    QString unreadable;
};

// When load_settings() reads the secrets of server entries from the credential store.
enum class SecretReading {
    Now,    // before it returns, waiting for the store in a local event loop (for tests: the
            // program itself never waits)
    Later,  // never: every secret stays "" and counts as unread, so a save of the record keeps
            // the stored items; whoever needs one reads it (read_secrets_async(), the upload job)
};

// A fresh record: the defaults, overlaid key by key with the file's top-level values, secrets
// filled from the credential store (with SecretReading::Now), the built-in server first.  Never
// writes the file; a missing or unreadable file gives the defaults.  An unreadable one is logged
// (once for as long as it stays the same) with the line and column of the fault, and described
// in `status`.
Settings load_settings(SettingsFileStatus* status = nullptr, SecretReading secrets = SecretReading::Now);

// One secret of a server entry that is kept in the credential store: the store item that holds
// it and where its value goes in the entry.
struct SecretSlot {
    std::string item;
    nlohmann::ordered_json::json_pointer where;
};

// The secrets that `entry` lacks (their value is ""), as in a record loaded with
// SecretReading::Later, in the entry's order.  None for the built-in entry (its secrets come from
// the installation) or an entry without an id.  The secret fields are those of the field table
// (server_fields.h).
std::vector<SecretSlot> missing_secrets(const ServerConfig& entry);

// What read_secrets_async() found: store item -> value (std::nullopt when the store has no such
// item), and why the store could not answer ("" when it could).  Items that are not in `found`
// were not read.  `error` never holds a secret.
struct SecretsRead {
    std::map<std::string, std::optional<std::string>> found;
    QString error;
};

// Reads the secrets that the record's entries lack (missing_secrets() of each) from the credential
// store, one after the other, without waiting: `done` gets what was found, in `context` (on the
// GUI thread), exactly once and never before this returned; not at all when `context` goes first.
// The first failure ends the reading (the store is unavailable): the items after it stay unread.
void read_secrets_async(const Settings& settings, QObject* context, std::function<void(const SecretsRead&)> done);

// Puts the secrets `read` found into the record where the value is still "" (a value typed in
// meanwhile stays) and stops counting them as unread.  Items of entries that are gone are ignored.
void apply_secrets(Settings& settings, const SecretsRead& read);

// What a successful save did besides writing the file.
struct SavedSettings {
    // The copy kept of a settings file that could not be read, which the save replaced
    // ("settings.json.unreadable-20261217T225012Z", 0600), or "" when the file it replaced was
    // fine or missing.
    QString kept_unreadable;
};

// Writes the whole record to settings_path() atomically (a failed write or a crash leaves the
// previous file as it was) as a file only the user may read (0600, folder 0700), and its secrets
// to the credential store.  Throws SettingsError on failure, with the file and the reason; a
// failed save leaves the stored secrets as they were too.
//
// A settings file is never written over unless it could be read, whichever record is saved: a
// file that cannot be read is copied aside first (SavedSettings::kept_unreadable, logged); one
// whose bytes cannot even be read (no permission, a folder in its place) makes the save fail.
//
// A server entry without an "id" (only files edited by hand have them) is given one, by
// load_settings() and, for records built otherwise, in the saved file: its secrets are kept
// in the credential store like every other entry's.
//
// Waits for the credential store in a local event loop: for tests only; the program saves
// through save_settings_async().
SavedSettings save_settings(const Settings& settings);

// The same save without waiting: the file is prepared at once, the credential store is written
// through its asynchronous calls, and `done` gets the result in `context` (on the GUI thread),
// exactly once and never before this returned: `error` is "" on success, otherwise the sentence
// SettingsError would hold.  A save goes on to its end when `context` goes first; only `done` is
// dropped then.
void save_settings_async(const Settings& settings, QObject* context,
                         std::function<void(const SavedSettings& saved, const QString& error)> done);

// Gives `server` a new id (the first 8 characters of a random UUID), appends a copy of it to
// "upload_servers", makes it active when no server is and returns the id.  Saves nothing.
QString insert_server(Settings& settings, ServerConfig& server);

// Removes every entry with the id and picks a new active server when the active one went.
// Saves nothing.
void erase_server(Settings& settings, const QString& id);

// insert_server() and save_settings(): the new id comes back.  What the save
// did goes to `saved` when given.
// Throws SettingsError when the save fails (the record has already changed).
QString add_server(Settings& settings, ServerConfig& server, SavedSettings* saved = nullptr);

// erase_server() and save_settings() (what the save did goes to `saved` when given).
// Throws SettingsError when the save fails (the record has already changed).
void remove_server(Settings& settings, const QString& id, SavedSettings* saved = nullptr);

// The entry named by "active_server_id" inside the record (not a copy), or nullptr.
ServerConfig* get_active_server(Settings& settings);
const ServerConfig* get_active_server(const Settings& settings);

// Replaces every entry with the built-in server's id by a fresh built-in entry at index 0 and
// makes it active when no server is.  Applied by load_settings().
void ensure_builtin_server(Settings& settings);

// Tolerant readers for values in a record or server entry that may have been edited by hand:
// the fallback when the key is missing, null or of another type.
QString get_string(const nlohmann::ordered_json& object, const char* key, const QString& fallback = {});
int get_int(const nlohmann::ordered_json& object, const char* key, int fallback);

// The one reader of on/off settings ("auto_copy_screenshot", "auto_copy_url", "use_tls", ...),
// so that the capture flow, the editor and the dialogs agree on what a hand-edited value means:
// a missing key gives `fallback`; a present key is on only when its value is JSON `true`.
// Anything else that is present (false, 0, 1, "true", "false", null, an object) is off.
bool setting_flag(const nlohmann::ordered_json& object, const char* key, bool fallback);

}  // namespace folvane
