// The settings store against an in-memory credential store: file layout, load rules, the
// built-in server, server list operations and where secrets go.
#include "app/logging.h"
#include "platform/paths.h"
#include "settings/credential_store.h"
#include "settings/installation.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace folvane;
using json = nlohmann::ordered_json;

// Compares two JSON values by their text, so a failure shows both.
#define JCOMPARE(actual, expected) \
    QCOMPARE(QString::fromStdString(json(actual).dump()), QString::fromStdString(json(expected).dump()))

namespace {

const char HOST[] = "uploads.test.invalid";
const char UPLOAD_KEY[] = "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM";  // 43 characters

[[maybe_unused]] void write_settings_file(const QByteArray& data) {
    QFile f(SETTINGS_PATH());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

[[maybe_unused]] QByteArray read_settings_file() {
    QFile f(SETTINGS_PATH());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

[[maybe_unused]] int count_id(const Settings& s, const std::string& id) {
    int n = 0;
    for (const auto& e : s["upload_servers"])
        if (e.is_object() && e.value("id", json()) == id)
            ++n;
    return n;
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

    MemoryCredentialStore* _store = nullptr;

private slots:
    void initTestCase() {
        qputenv("FOLVANE_SERVICE_HOST", HOST);
        qputenv("FOLVANE_UPLOAD_KEY", UPLOAD_KEY);
    }

    void init() {
        QFile::remove(SETTINGS_PATH());
        auto store = std::make_unique<MemoryCredentialStore>();
        _store = store.get();
        set_credential_store(std::move(store));
    }

    void noFileGivesDefaultsAndWritesNothing() {
        const Settings s = load_settings();
        QStringList keys;
        for (auto it = s.begin(); it != s.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"upload_servers", "active_server_id", "hotkeys", "save_dir", "image_format",
                                    "jpeg_quality", "auto_copy_url", "show_notifications", "start_minimized"}));
        QCOMPARE(s["upload_servers"].size(), size_t(1));
        JCOMPARE(s["upload_servers"][0], builtin_server());
        JCOMPARE(s["active_server_id"], "folvane");
        JCOMPARE(s["save_dir"], QDir::homePath().toStdString() + "/Desktop");
        JCOMPARE(s["jpeg_quality"], 92);
        JCOMPARE(s["hotkeys"], json({{"region", "Cmd+Opt+5"}, {"fullscreen", "Cmd+Opt+6"}, {"upload_region", "Cmd+Opt+7"}}));
        const ServerConfig* active = get_active_server(s);
        QVERIFY(active);
        JCOMPARE((*active)["headers"]["X-Upload-Key"], UPLOAD_KEY);
        JCOMPARE((*active)["upload_url"], std::string("https://") + HOST + "/files/upload");
        QVERIFY(!QFile::exists(SETTINGS_PATH()));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
