#include "settings/settings.h"

#include "base/atomic_file.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/private_files.h"
#include "settings/credential_store.h"
#include "settings/installation.h"
#include "settings/preferences.h"
#include "settings/server_fields.h"
#include "settings/settings_file.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace folvane {

namespace {

using json = nlohmann::ordered_json;

// Top-level keys in the order the file lists them; other keys follow in record order.
constexpr const char* kDefaultKeys[] = {
    "upload_servers", "active_server_id",   "hotkeys",         "save_dir", "image_format", "jpeg_quality",
    "auto_copy_url",  "show_notifications", "start_minimized",
};

// The credential store item that lists every item the settings store has written, so items of
// servers or fields that are gone can be deleted (the store itself cannot be enumerated).
// Item keys always contain a "/", so no server item can collide with it.
constexpr char kIndexItem[] = "index";

// The record key that lists the store items of secrets which could not be read at load (their
// values are "" in the record).  A later save of that record keeps those items unless the record
// holds a new value, so an unreachable store at load never costs the user stored passwords.  It
// lives only in memory: never written to the file, and dropped when a file holds it.
constexpr char kUnreadSecretsKey[] = "_unread_secrets";

std::string field_item(const std::string& id, const std::string& field) { return id + "/" + field; }

// "<id>/headers/<name>" for a value inside "headers".
std::string header_item(const std::string& id, const std::string& field, const std::string& name) {
    return id + "/" + field + "/" + name;
}

// True when `entry` is an object whose "id" is the string `id`.
bool has_id(const json& entry, const std::string& id) {
    if (!entry.is_object())
        return false;
    const auto it = entry.find("id");
    return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

bool is_builtin(const json& entry) { return has_id(entry, kBuiltinServerId); }

// The id under which an entry's secrets are stored, or "" when it has none (a hand-edited entry).
std::string entry_id(const json& entry) {
    if (!entry.is_object())
        return {};
    const auto it = entry.find("id");
    if (it == entry.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

// A new server id: the first 8 characters of a random UUID.
std::string new_server_id() { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toStdString(); }

// Gives every object entry of `servers` that has no string "id" (entries written by hand) a new
// one, so its secrets can be kept in the credential store like those of any other entry.
void assign_missing_ids(json& servers) {
    if (!servers.is_array())
        return;
    for (auto& entry : servers) {
        if (entry.is_object() && entry_id(entry).empty()) {
            // "id" leads the entry, as in entries made by the program.
            json with_id = {{"id", new_server_id()}};
            for (auto it = entry.begin(); it != entry.end(); ++it) {
                if (it.key() != "id")
                    with_id[it.key()] = std::move(it.value());
            }
            entry = std::move(with_id);
        }
    }
}

// Calls f(value, item_key) for every secret value of an entry.
template <class J, class F>
void for_each_secret(J& entry, const std::string& id, F&& f) {
    // The secret rows of every type count in every entry (server_fields.h).
    for (const std::string& field : secret_field_keys()) {
        const auto it = entry.find(field);
        if (it != entry.end())
            f(*it, field_item(id, field));
    }
    for (const std::string& field : header_field_keys()) {
        const auto headers = entry.find(field);
        if (headers != entry.end() && headers->is_object()) {
            for (auto it = headers->begin(); it != headers->end(); ++it)
                f(it.value(), header_item(id, field, it.key()));
        }
    }
}

// The text a secret value is stored as; std::nullopt for null (nothing to keep).
std::optional<std::string> secret_text(const json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return std::nullopt;
    return value.dump();
}

// ---- load ----------------------------------------------------------------------------------

// Logs why the settings file could not be read, once for as long as the same file gives the
// same problem: the record is loaded for every capture and upload.  Called for every load.
void log_if_unreadable(const QString& path, const SettingsFileRead& read) {
    static std::mutex mutex;
    static std::optional<size_t> last_logged;
    const bool unreadable = read.state == SettingsFileRead::State::Unreadable;
    const size_t key = unreadable ? qHashMulti(0, read.problem, read.detail, read.data) : 0;
    {
        const std::lock_guard lock(mutex);
        if (!unreadable) {
            last_logged.reset();
            return;
        }
        if (last_logged == key)
            return;
        last_logged = key;
    }
    // Concatenated: a "%1" in the path must not be taken for a place holder.
    qCWarning(lcApp).noquote() << QStringLiteral("The settings file ") + QDir::toNativeSeparators(path) +
                                      QStringLiteral(" could not be read (") + read.problem +
                                      (read.detail.isEmpty() ? QString() : QStringLiteral(": ") + read.detail) +
                                      QStringLiteral("); the defaults are used, and the next save keeps a copy of it.");
}

// Fills each secret whose value in the record is "" from the credential store.  When the store
// cannot be reached the secrets stay empty, one warning is logged and the items of the secrets
// left unread are listed under kUnreadSecretsKey.
void fill_secrets(Settings& settings, SecretReading reading) {
    const auto servers = settings.find("upload_servers");
    if (servers == settings.end() || !servers->is_array())
        return;
    json unread = json::array();
    // Read later: every secret is left unread, as when the store cannot be reached.
    bool unavailable = reading == SecretReading::Later;
    for (auto& entry : *servers) {
        const std::string id = entry_id(entry);
        if (id.empty() || is_builtin(entry))
            continue;
        for_each_secret(entry, id, [&](json& value, const std::string& item) {
            if (!value.is_string() || !value.get_ref<const std::string&>().empty())
                return;
            if (unavailable) {
                unread.push_back(item);
                return;
            }
            try {
                if (auto stored = credential_store().read(item))
                    value = *stored;
            } catch (const CredentialStoreError& e) {
                unavailable = true;
                unread.push_back(item);
                qCWarning(lcApp).noquote() << "The credential store is unavailable; the passwords and keys of"
                                           << "upload servers stay empty:" << e.what();
            }
        });
    }
    if (!unread.empty())
        settings[kUnreadSecretsKey] = std::move(unread);
}

// The items listed under kUnreadSecretsKey in a record.
std::set<std::string> unread_items(const Settings& settings) {
    std::set<std::string> items;
    const auto list = settings.find(kUnreadSecretsKey);
    if (list != settings.end() && list->is_array()) {
        for (const auto& item : *list) {
            if (item.is_string())
                items.insert(item.get<std::string>());
        }
    }
    return items;
}

// ---- save ----------------------------------------------------------------------------------

// The record as the file holds it: keys in the file's order, secrets blanked.  The secrets to
// store are collected in `secrets` (item key -> value); the items of secrets that could not be
// read at load and are still "" are collected in `kept`.
json file_form(const Settings& settings, std::vector<std::pair<std::string, std::string>>& secrets,
               std::set<std::string>& kept) {
    json out = json::object();
    for (const char* key : kDefaultKeys) {
        const auto it = settings.find(key);
        if (it != settings.end())
            out[key] = *it;
    }
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (!out.contains(it.key()) && it.key() != kUnreadSecretsKey)
            out[it.key()] = it.value();
    }

    const auto servers = out.find("upload_servers");
    if (servers == out.end() || !servers->is_array())
        return out;
    // A record built without load_settings() may hold entries without an id; they get one here,
    // or their secrets would have no item to go to.
    assign_missing_ids(*servers);
    const std::set<std::string> unread = unread_items(settings);
    for (auto& entry : *servers) {
        const std::string id = entry_id(entry);
        if (id.empty())
            continue;
        // The built-in entry is rebuilt from the installation settings at every load: its
        // secrets are neither stored nor written.
        const bool builtin = is_builtin(entry);
        for_each_secret(entry, id, [&](json& value, const std::string& item) {
            const auto text = secret_text(value);
            if (!text)
                return;
            if (!builtin && !text->empty())
                secrets.emplace_back(item, *text);
            else if (!builtin && unread.count(item))
                kept.insert(item);
            value = "";
        });
    }
    return out;
}

std::set<std::string> parse_index(const std::optional<std::string>& text) {
    std::set<std::string> items;
    if (!text)
        return items;
    const json list = json::parse(*text, nullptr, false);
    if (list.is_array()) {
        for (const auto& item : list) {
            if (item.is_string())
                items.insert(item.get<std::string>());
        }
    }
    return items;
}

std::optional<std::string> index_text(const std::set<std::string>& items) {
    if (items.empty())
        return std::nullopt;
    json list = json::array();
    for (const auto& item : items)
        list.push_back(item);
    return list.dump();
}

QString store_failure(const QString& reason) {
    return QStringLiteral(
               "The credential store is unavailable, so the settings were not saved "
               "(passwords and keys are never written to the settings file). ") +
           reason;
}

// One save of the settings (save_settings_async()): the file is prepared at once, then each
// credential store call is started when the one before it answered.  The run deletes itself when
// it is done; `done` is given only while its context lives.
//  1. the new content goes to a temporary file beside the old one (0600).  When that fails
//     (full disk, read-only folder) nothing has been touched yet;
//  2. the secrets and the index are written, each item's previous value read first.  When the
//     store fails, the items written so far are put back and the temporary file goes;
//  3. the temporary file is renamed over the old one.  When that fails, the secrets are put
//     back as in 2;
//  4. only then are the items of servers and fields that are gone deleted: the file that
//     named them is gone, so a failure there costs nothing but a stale item.
// A file that cannot be read is copied aside between 1 and 2 (and the copy removed again when
// the save fails later), whatever record is saved: a record loaded before a hand edit broke the
// file would otherwise write over the edit as well.
class SaveRun : public QObject {
public:
    using Done = std::function<void(const SavedSettings&, const QString&)>;

    SaveRun(QObject* context, Done done)
        : context_(context), had_context_(context != nullptr), done_(std::move(done)), store_(credential_store()) {}

    void start(const Settings& settings) {
        try {
            prepare(settings);
        } catch (const SettingsError& e) {
            // Answered from the event loop, as every other outcome.
            QTimer::singleShot(0, this, [this, error = QString::fromUtf8(e.what())] { finish(error); });
            return;
        }
        store_.read_async(kIndexItem, this, [this](const SecretRead& index) { on_index(index); });
    }

private:
    void prepare(const Settings& settings) {
        if (!settings.is_object())
            throw SettingsError("The settings record is not an object.");
        const json out = file_form(settings, secrets_, kept_);
        const QByteArray data = QByteArray::fromStdString(out.dump(2, ' ', /*ensure_ascii=*/true));
        const QString path = settings_path();
        const QString folder = QFileInfo(path).absolutePath();
        if (!ensure_private_dir(folder))
            throw SettingsError(QStringLiteral("Could not create the folder %1.").arg(folder).toStdString());
        QString error;
        if (!pending_.write(path, data, kPrivateFileMode, &error))
            throw SettingsError(error.toStdString());
        const SettingsFileRead current = read_settings_file(path);
        if (current.state == SettingsFileRead::State::Unreadable) {
            if (!current.have_data) {
                throw SettingsError((QStringLiteral("The settings file ") + QDir::toNativeSeparators(path) +
                                     QStringLiteral(" could not be read (") + current.problem +
                                     QStringLiteral("), so it was not replaced."))
                                        .toStdString());
            }
            unreadable_problem_ = current.problem;
            saved_.kept_unreadable = keep_unreadable_copy(path, current.data, QDateTime::currentDateTimeUtc(), &error);
            if (saved_.kept_unreadable.isEmpty())
                throw SettingsError(error.toStdString());
        }
    }

    void on_index(const SecretRead& index) {
        if (!index.error.isEmpty()) {
            // Without secrets to keep, the file can still be written: nothing secret goes into it.
            if (!secrets_.empty()) {
                finish(store_failure(index.error));
                return;
            }
            store_ok_ = false;
            qCWarning(lcApp).noquote() << "The credential store is unavailable; stored passwords of removed servers"
                                       << "could not be deleted:" << index.error;
            commit();
            return;
        }
        old_index_ = index.value;
        old_items_ = parse_index(old_index_);
        write_secret(0);
    }

    // Gives the secret at `i`, then the ones after it, their values; then the index.
    void write_secret(size_t i) {
        if (i == secrets_.size()) {
            // Secrets that could not be read at load and were not given a new value.
            for (const auto& item : kept_) {
                if (old_items_.count(item))
                    new_items_.insert(item);
            }
            std::set<std::string> all = old_items_;
            all.insert(new_items_.begin(), new_items_.end());
            set_item(kIndexItem, index_text(all), old_index_, [this] { commit(); });
            return;
        }
        store_.read_async(secrets_[i].first, this, [this, i](const SecretRead& previous) {
            if (!previous.error.isEmpty()) {
                fail_in_store(previous.error);
                return;
            }
            const auto& [item, value] = secrets_[i];
            set_item(item, value, previous.value, [this, i] {
                new_items_.insert(secrets_[i].first);
                write_secret(i + 1);
            });
        });
    }

    // Gives `item` the value `value` (std::nullopt: no item) unless it holds it already
    // (`previous`), remembering `previous` for a roll-back; then `next`.
    void set_item(const std::string& item, const std::optional<std::string>& value,
                  const std::optional<std::string>& previous, std::function<void()> next) {
        if (previous == value) {
            next();
            return;
        }
        undo_.emplace_back(item, previous);
        auto answered = [this, next = std::move(next)](const QString& error) {
            if (error.isEmpty())
                next();
            else
                fail_in_store(error);
        };
        if (value)
            store_.write_async(item, *value, this, std::move(answered));
        else
            store_.remove_async(item, this, std::move(answered));
    }

    void fail_in_store(const QString& reason) {
        roll_back([this, error = store_failure(reason)] { finish(error); });
    }

    // Puts back what the items held before, newest change first, then `next`.  Best effort: an
    // item that cannot be put back is logged (by name, never its value) and the others still are.
    void roll_back(std::function<void()> next) {
        if (undo_.empty()) {
            next();
            return;
        }
        // Copied out of the pair: clang 14 cannot capture a structured binding.
        const std::string item = undo_.back().first;
        const std::optional<std::string> previous = undo_.back().second;
        undo_.pop_back();
        auto answered = [this, item, next = std::move(next)](const QString& error) mutable {
            if (!error.isEmpty()) {
                qCWarning(lcApp).noquote()
                    << "Could not restore the credential store item" << item.c_str() << "after a failed save:" << error;
            }
            roll_back(std::move(next));
        };
        if (previous)
            store_.write_async(item, *previous, this, std::move(answered));
        else
            store_.remove_async(item, this, std::move(answered));
    }

    void commit() {
        QString error;
        if (!pending_.commit(&error)) {
            roll_back([this, error] { finish(error); });
            return;
        }
        committed_ = true;
        if (!saved_.kept_unreadable.isEmpty()) {
            qCWarning(lcApp).noquote() << QStringLiteral("The settings file could not be read (") +
                                              unreadable_problem_ + QStringLiteral("); it was kept as ") +
                                              QDir::toNativeSeparators(saved_.kept_unreadable) +
                                              QStringLiteral(" before the new settings were written.");
        }
        if (!store_ok_) {
            finish({});
            return;
        }
        stale_ = {};
        for (const auto& item : old_items_) {
            if (!new_items_.count(item))
                stale_.push_back(item);
        }
        remove_stale(0);
    }

    // Items of servers or fields that are gone, and secrets that were cleared; then the index.
    void remove_stale(size_t i) {
        auto failed = [this](const QString& error) {
            qCWarning(lcApp).noquote() << "Could not delete stale items from the credential store:" << error;
            finish({});
        };
        if (i == stale_.size()) {
            if (new_items_ == old_items_) {
                finish({});
                return;
            }
            auto answered = [this, failed](const QString& error) {
                if (!error.isEmpty())
                    failed(error);
                else
                    finish({});
            };
            if (const auto text = index_text(new_items_))
                store_.write_async(kIndexItem, *text, this, answered);
            else
                store_.remove_async(kIndexItem, this, answered);
            return;
        }
        store_.remove_async(stale_[i], this, [this, i, failed](const QString& error) {
            if (!error.isEmpty())
                failed(error);
            else
                remove_stale(i + 1);
        });
    }

    void finish(const QString& error) {
        // Until the new file is in place the old one is, so the copy is not needed then.
        if (!committed_ && !saved_.kept_unreadable.isEmpty())
            QFile::remove(saved_.kept_unreadable);
        if (done_ && (context_ || !had_context_))
            std::exchange(done_, nullptr)(committed_ ? saved_ : SavedSettings{}, error);
        deleteLater();
    }

    QPointer<QObject> context_;
    bool had_context_;
    Done done_;
    CredentialStore& store_;
    std::vector<std::pair<std::string, std::string>> secrets_;
    std::set<std::string> kept_;
    PendingFile pending_;
    SavedSettings saved_;
    QString unreadable_problem_;
    bool store_ok_ = true;
    bool committed_ = false;
    std::optional<std::string> old_index_;
    std::set<std::string> old_items_;
    std::set<std::string> new_items_;
    std::vector<std::pair<std::string, std::optional<std::string>>> undo_;
    std::vector<std::string> stale_;
};

// Reads the items in `items` from `next` on, one at a time, into `read`; then gives it to `done`.
void read_slots(std::shared_ptr<std::vector<std::string>> items, size_t next, std::shared_ptr<SecretsRead> read,
                QObject* context, std::function<void(const SecretsRead&)> done) {
    if (next == items->size()) {
        done(*read);
        return;
    }
    credential_store().read_async(
        (*items)[next], context,
        [items, next, read, context, done = std::move(done)](const SecretRead& answer) mutable {
            if (!answer.error.isEmpty()) {
                read->error = answer.error;
                done(*read);
                return;
            }
            read->found[(*items)[next]] = answer.value;
            read_slots(items, next + 1, read, context, std::move(done));
        });
}

}  // namespace

Settings default_settings() {
    Settings s = Settings::object();
    s["upload_servers"] = Settings::array();
    s["active_server_id"] = nullptr;
    s["hotkeys"] = {{"region", "Cmd+Opt+5"}, {"fullscreen", "Cmd+Opt+6"}, {"upload_region", "Cmd+Opt+7"}};
    // The preferences' defaults, all but "auto_copy_screenshot" and "editable_png", which a file
    // only has once the Preferences dialog saved it.
    const Preferences p;
    s["save_dir"] = p.save_dir.toStdString();
    s["image_format"] = image_format_word(p.image_format);
    s["jpeg_quality"] = p.jpeg_quality;
    s["auto_copy_url"] = p.auto_copy_url;
    s["show_notifications"] = p.show_notifications;
    s["start_minimized"] = true;
    return s;
}

QString settings_path() {
    static const QString kPath = [] {
        const QString folder = app_data_dir();
        ensure_private_dir(folder);
        return folder + QStringLiteral("/settings.json");
    }();
    return kPath;
}

Settings load_settings(SettingsFileStatus* status, SecretReading secrets) {
    Settings settings = default_settings();
    SettingsFileRead file = read_settings_file(settings_path());
    if (status)
        status->unreadable = file.problem;
    log_if_unreadable(settings_path(), file);
    if (file.state == SettingsFileRead::State::Read) {
        // Each top-level value replaces the default whole; unknown keys are kept.
        for (auto it = file.object.begin(); it != file.object.end(); ++it)
            settings[it.key()] = std::move(it.value());
        settings.erase(kUnreadSecretsKey);
        // A secret of an entry without an id stays in the record as the file has it; the next
        // save moves it to the credential store under the new id.
        assign_missing_ids(settings["upload_servers"]);
    }
    fill_secrets(settings, secrets);
    ensure_builtin_server(settings);
    return settings;
}

void save_settings_async(const Settings& settings, QObject* context,
                         std::function<void(const SavedSettings& saved, const QString& error)> done) {
    auto* run = new SaveRun(context, std::move(done));
    run->start(settings);
}

SavedSettings save_settings(const Settings& settings) {
    QEventLoop loop;
    bool finished = false;
    SavedSettings saved;
    QString error;
    save_settings_async(settings, &loop, [&](const SavedSettings& result, const QString& failure) {
        finished = true;
        saved = result;
        error = failure;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    if (!error.isEmpty())
        throw SettingsError(error.toStdString());
    return saved;
}

void read_secrets_async(const Settings& settings, QObject* context, std::function<void(const SecretsRead&)> done) {
    auto items = std::make_shared<std::vector<std::string>>();
    const auto servers = settings.find("upload_servers");
    if (servers != settings.end() && servers->is_array()) {
        for (const auto& entry : *servers) {
            for (const SecretSlot& slot : missing_secrets(entry))
                items->push_back(slot.item);
        }
    }
    // Started from the event loop: the answer never comes before this returned.
    QTimer::singleShot(0, context, [items, context, done = std::move(done)]() mutable {
        read_slots(items, 0, std::make_shared<SecretsRead>(), context, std::move(done));
    });
}

void apply_secrets(Settings& settings, const SecretsRead& read) {
    const auto servers = settings.find("upload_servers");
    if (servers != settings.end() && servers->is_array()) {
        for (auto& entry : *servers) {
            for (const SecretSlot& slot : missing_secrets(entry)) {
                const auto found = read.found.find(slot.item);
                if (found != read.found.end() && found->second)
                    entry[slot.where] = *found->second;
            }
        }
    }
    const auto unread = settings.find(kUnreadSecretsKey);
    if (unread == settings.end() || !unread->is_array())
        return;
    json still = json::array();
    for (const auto& item : *unread) {
        if (!item.is_string() || !read.found.count(item.get<std::string>()))
            still.push_back(item);
    }
    if (still.empty())
        settings.erase(kUnreadSecretsKey);
    else
        *unread = std::move(still);
}

QString insert_server(Settings& settings, ServerConfig& server) {
    const QString id = QString::fromStdString(new_server_id());
    server["id"] = id.toStdString();
    auto& servers = settings["upload_servers"];
    if (!servers.is_array())
        servers = Settings::array();
    servers.push_back(server);
    const auto& active = settings["active_server_id"];
    if (active.is_null() || (active.is_string() && active.get_ref<const std::string&>().empty()))
        settings["active_server_id"] = id.toStdString();
    return id;
}

QString add_server(Settings& settings, ServerConfig& server, SavedSettings* saved) {
    const QString id = insert_server(settings, server);
    const SavedSettings result = save_settings(settings);
    if (saved)
        *saved = result;
    return id;
}

void erase_server(Settings& settings, const QString& id) {
    const std::string target = id.toStdString();
    const auto servers = settings.find("upload_servers");
    const bool have_list = servers != settings.end() && servers->is_array();
    if (have_list) {
        auto& list = *servers;
        for (auto it = list.begin(); it != list.end();) {
            if (has_id(*it, target))
                it = list.erase(it);
            else
                ++it;
        }
    }
    const auto active = settings.find("active_server_id");
    if (active != settings.end() && active->is_string() && active->get_ref<const std::string&>() == target) {
        // The first remaining entry that has an id (entries without one come only from files
        // edited by hand); none left: no active server.
        json next = nullptr;
        if (have_list) {
            for (const auto& entry : *servers) {
                if (entry.is_object() && entry.contains("id") && entry.at("id").is_string()) {
                    next = entry.at("id");
                    break;
                }
            }
        }
        *active = next;
    }
}

void remove_server(Settings& settings, const QString& id, SavedSettings* saved) {
    erase_server(settings, id);
    const SavedSettings result = save_settings(settings);
    if (saved)
        *saved = result;
}

std::vector<SecretSlot> missing_secrets(const ServerConfig& entry) {
    std::vector<SecretSlot> found;
    const std::string id = entry_id(entry);
    if (id.empty() || is_builtin(entry))
        return found;
    const auto missing = [](const json& value) {
        return value.is_string() && value.get_ref<const std::string&>().empty();
    };
    for (const std::string& field : secret_field_keys()) {
        const auto it = entry.find(field);
        if (it != entry.end() && missing(*it))
            found.push_back({field_item(id, field), json::json_pointer() / field});
    }
    for (const std::string& field : header_field_keys()) {
        const auto headers = entry.find(field);
        if (headers == entry.end() || !headers->is_object())
            continue;
        for (auto it = headers->begin(); it != headers->end(); ++it) {
            if (missing(it.value()))
                found.push_back({header_item(id, field, it.key()), json::json_pointer() / field / it.key()});
        }
    }
    return found;
}

const ServerConfig* get_active_server(const Settings& settings) {
    const auto active = settings.find("active_server_id");
    if (active == settings.end() || !active->is_string() || active->get_ref<const std::string&>().empty())
        return nullptr;
    const auto servers = settings.find("upload_servers");
    if (servers == settings.end() || !servers->is_array())
        return nullptr;
    for (const auto& entry : *servers) {
        if (has_id(entry, active->get_ref<const std::string&>()))
            return &entry;
    }
    return nullptr;
}

ServerConfig* get_active_server(Settings& settings) {
    return const_cast<ServerConfig*>(get_active_server(static_cast<const Settings&>(settings)));
}

void ensure_builtin_server(Settings& settings) {
    json servers = json::array();
    const auto it = settings.find("upload_servers");
    if (it != settings.end() && it->is_array()) {
        for (auto& entry : *it) {
            if (!is_builtin(entry))
                servers.push_back(std::move(entry));
        }
    }
    servers.insert(servers.begin(), builtin_server());
    settings["upload_servers"] = std::move(servers);

    const auto active = settings.find("active_server_id");
    if (active == settings.end() || active->is_null() ||
        (active->is_string() && active->get_ref<const std::string&>().empty()))
        settings["active_server_id"] = kBuiltinServerId;
}

QString get_string(const nlohmann::ordered_json& object, const char* key, const QString& fallback) {
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

int get_int(const nlohmann::ordered_json& object, const char* key, int fallback) {
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return fallback;
    const double value = it->get<double>();
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        return fallback;
    return it->is_number_integer() ? static_cast<int>(it->get<long long>()) : static_cast<int>(value);
}

bool setting_flag(const nlohmann::ordered_json& object, const char* key, bool fallback) {
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    return it->is_boolean() && it->get<bool>();
}

}  // namespace folvane
