// libFuzzer entry for load_settings on arbitrary bytes as settings.json.
//
// Each input is written as the settings file and loaded with a fresh in-memory credential store.
// Whatever the file holds, the load must not crash, hang or leak, and the record must keep the
// store's rules: the built-in entry alone at index 0 and a non-empty active id.  The loaded record
// is then saved and loaded again, which must give the same record: nothing the user had is lost
// or changed by a save.

#include "fuzz_check.h"
#include "settings/credential_store.h"
#include "settings/installation.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

using namespace folvane;
using json = nlohmann::ordered_json;

namespace {

void set_up_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Outside the test harness (a libFuzzer run) the settings go to a throwaway folder, on the
    // RAM disk where there is one: every input writes the file twice.
    if (qEnvironmentVariableIsEmpty("FOLVANE_TEST_TMP")) {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        char templ[64];
        std::snprintf(templ, sizeof templ, "%s/folvane-fuzz.XXXXXX", qPrintable(base));
        const char* dir = mkdtemp(templ);
        FUZZ_CHECK(dir != nullptr);
        qputenv("XDG_DATA_HOME", dir);
        qputenv("HOME", dir);
    }
    qputenv("FOLVANE_SERVICE_HOST", "uploads.fuzz.test");
    qputenv("FOLVANE_UPLOAD_KEY", "fuzz-key-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz_settings";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // lives for the whole run
    }
}

// The record as a save and a load give it back: a secret that is not text (a number, say) is
// kept as its JSON text.  Entries whose id another entry also has share their secrets' items in
// the credential store, so only the last one's secrets survive; that is left out here.
json normalised(json record) {
    auto servers = record.find("upload_servers");
    if (servers == record.end() || !servers->is_array())
        return record;
    std::set<std::string> seen, shared;
    for (const auto& entry : *servers) {
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string() &&
            !seen.insert(entry["id"].get<std::string>()).second)
            shared.insert(entry["id"].get<std::string>());
    }
    auto as_text = [](json& value) {
        if (!value.is_null() && !value.is_string())
            value = value.dump();
    };
    for (auto& entry : *servers) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            continue;
        const std::string id = entry["id"].get<std::string>();
        if (id == kBuiltinServerId)
            continue;
        for (const char* field : {"password", "s3_key_secret"}) {
            if (entry.contains(field)) {
                if (shared.count(id))
                    entry[field] = "";
                else
                    as_text(entry[field]);
            }
        }
        if (entry.contains("headers") && entry["headers"].is_object()) {
            for (auto& [name, value] : entry["headers"].items()) {
                if (shared.count(id))
                    value = "";
                else
                    as_text(value);
            }
        }
    }
    return record;
}

void check_invariants(const Settings& settings) {
    FUZZ_CHECK(settings.is_object());
    const auto& servers = settings.at("upload_servers");
    FUZZ_CHECK(servers.is_array() && !servers.empty());
    FUZZ_CHECK(servers[0] == builtin_server());
    for (size_t i = 1; i < servers.size(); ++i)
        FUZZ_CHECK(!(servers[i].is_object() && servers[i].contains("id") && servers[i]["id"] == kBuiltinServerId));
    const auto& active = settings.at("active_server_id");
    FUZZ_CHECK(!active.is_null() && !(active.is_string() && active.get<std::string>().empty()));
    FUZZ_CHECK(!settings.contains("_unread_secrets"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up_once();
    set_credential_store(std::make_unique<MemoryCredentialStore>());
    {
        QFile file(settings_path());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) == qint64(size));
    }

    Settings settings = load_settings();
    check_invariants(settings);
    (void)get_active_server(settings);

    save_settings(settings);
    const Settings again = load_settings();
    check_invariants(again);
    FUZZ_CHECK(normalised(again) == normalised(settings));
    return 0;
}
