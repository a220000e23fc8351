// The settings store against an in-memory credential store: file layout, load rules, the
// built-in server, server list operations and where secrets go.
#include "base/logging.h"
#include "base/paths.h"
#include "json_compare.h"
#include "settings/credential_store.h"
#include "settings/installation.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using namespace folvane;
using json = nlohmann::ordered_json;

namespace {

const char kHost[] = "uploads.test.invalid";
const char kUploadKey[] = "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM";  // 43 characters

bool write_settings_file(const QByteArray& data) {
    QFile f(settings_path());
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray read_settings_file() { return read_file(settings_path()); }

// The copies of unreadable settings files kept beside settings.json, as full paths.
QStringList kept_copies() {
    const QFileInfo settings(settings_path());
    QStringList paths;
    for (const QString& name : settings.dir().entryList({settings.fileName() + ".unreadable-*"}, QDir::Files))
        paths << settings.dir().filePath(name);
    return paths;
}

unsigned file_mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

int count_id(const Settings& s, const std::string& id) {
    int n = 0;
    for (const auto& e : s["upload_servers"])
        if (e.is_object() && e.value("id", json()) == id)
            ++n;
    return n;
}

ServerConfig sftp_server(const std::string& id, const std::string& password) {
    return {{"id", id},         {"name", "SFTP " + id}, {"type", "sftp"}, {"host", "example.org"}, {"port", 22},
            {"username", "me"}, {"password", password}, {"key_path", ""}, {"remote_dir", "/"},     {"url_prefix", ""}};
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

    MemoryCredentialStore* store_ = nullptr;

private slots:
    void initTestCase() {
        qputenv("FOLVANE_SERVICE_HOST", kHost);
        qputenv("FOLVANE_UPLOAD_KEY", kUploadKey);
    }

    void init() {
        QFile::remove(settings_path());
        QDir().rmdir(settings_path());  // left by a failed test that put a folder there
        for (const QString& copy : kept_copies())
            QFile::remove(copy);
        auto store = std::make_unique<MemoryCredentialStore>();
        store_ = store.get();
        set_credential_store(std::move(store));
    }

    void no_file_gives_defaults_and_writes_nothing() {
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
        JCOMPARE(s["image_format"], "png");
        JCOMPARE(s["jpeg_quality"], 92);
        JCOMPARE(s["hotkeys"],
                 json({{"region", "Cmd+Opt+5"}, {"fullscreen", "Cmd+Opt+6"}, {"upload_region", "Cmd+Opt+7"}}));
        const ServerConfig* active = get_active_server(s);
        QVERIFY(active);
        JCOMPARE(*active, json({{"id", "folvane"},
                                {"name", "Folvane Cloud"},
                                {"type", "http"},
                                {"upload_url", std::string("https://") + kHost + "/files/upload"},
                                {"field_name", "file"},
                                {"headers", {{"X-Upload-Key", kUploadKey}}},
                                {"response_url_key", "url"},
                                {"url_prefix", std::string("https://") + kHost + "/files"}}));
        QVERIFY(!QFile::exists(settings_path()));
    }

    // Each file loads into a record that holds `expected` (a subset of its keys), keeps the
    // built-in invariants, and is left untouched.
    void load_file_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray defaults = R"({"active_server_id": "folvane", "image_format": "png", "jpeg_quality": 92})";
        QTest::newRow("hotkeys replaced whole") << QByteArray(R"({"hotkeys": {"region": "Cmd+Opt+1"}})")
                                                << QByteArray(R"({"hotkeys": {"region": "Cmd+Opt+1"}})");
        QTest::newRow("missing key takes its default")
            << QByteArray(R"({"save_dir": "/srv/shots"})")
            << QByteArray(R"({"save_dir": "/srv/shots", "image_format": "png"})");
        QTest::newRow("unknown keys kept")
            << QByteArray(R"({"zeta": [1, {"a": null}], "auto_copy_screenshot": false})")
            << QByteArray(R"({"zeta": [1, {"a": null}], "auto_copy_screenshot": false})");
        QTest::newRow("dangling active id kept")
            << QByteArray(R"({"active_server_id": "0badc0de"})") << QByteArray(R"({"active_server_id": "0badc0de"})");
        QTest::newRow("empty active id") << QByteArray(R"({"active_server_id": ""})") << defaults;
        QTest::newRow("null active id") << QByteArray(R"({"active_server_id": null})") << defaults;
        QTest::newRow("invalid JSON") << QByteArray(R"({"jpeg_quality": 50,)") << defaults;
        QTest::newRow("empty file") << QByteArray() << defaults;
        QTest::newRow("top level not an object") << QByteArray(R"([{"jpeg_quality": 50}])") << defaults;
        QTest::newRow("not UTF-8") << QByteArray("{\"jpeg_quality\": 50, \"save_dir\": \"/tmp/\xff\xfe\"}") << defaults;
        QTest::newRow("server list not a list")
            << QByteArray(R"({"upload_servers": 5, "jpeg_quality": 70})") << QByteArray(R"({"jpeg_quality": 70})");
    }
    void load_file() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        QVERIFY(write_settings_file(file));
        const Settings s = load_settings();
        const json want = json::parse(expected.toStdString());
        for (auto it = want.begin(); it != want.end(); ++it) {
            QVERIFY2(s.contains(it.key()), it.key().c_str());
            JCOMPARE(s[it.key()], it.value());
        }
        QVERIFY(s["upload_servers"].is_array());
        JCOMPARE(s["upload_servers"][0], builtin_server());
        QCOMPARE(count_id(s, "folvane"), 1);
        QCOMPARE(read_settings_file(), file);
    }

    // The built-in entry ends up first and alone whether the file lacks it, holds an edited copy of
    // it somewhere, or holds it twice; other entries keep their order, those without an id too.
    // One rule for every on/off setting, whatever the default: a missing key gives the default,
    // a present key is on only for JSON true.  Hand-edited look-alikes are off, not the default.
    void setting_flag_values_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("with_default_true");
        QTest::addColumn<bool>("with_default_false");
        QTest::newRow("true") << QByteArray(R"({"flag": true})") << true << true;
        QTest::newRow("false") << QByteArray(R"({"flag": false})") << false << false;
        QTest::newRow("0") << QByteArray(R"({"flag": 0})") << false << false;
        QTest::newRow("1") << QByteArray(R"({"flag": 1})") << false << false;
        QTest::newRow("text false") << QByteArray(R"({"flag": "false"})") << false << false;
        QTest::newRow("text true") << QByteArray(R"({"flag": "true"})") << false << false;
        QTest::newRow("null") << QByteArray(R"({"flag": null})") << false << false;
        QTest::newRow("object") << QByteArray(R"({"flag": {"on": true}})") << false << false;
        QTest::newRow("missing") << QByteArray(R"({"other": false})") << true << false;
        QTest::newRow("record not an object") << QByteArray(R"([true])") << true << false;
    }
    void setting_flag_values() {
        QFETCH(QByteArray, record);
        QFETCH(bool, with_default_true);
        QFETCH(bool, with_default_false);
        const json object = json::parse(record.toStdString());
        QCOMPARE(setting_flag(object, "flag", true), with_default_true);
        QCOMPARE(setting_flag(object, "flag", false), with_default_false);
    }

    void builtin_entry_exactly_once_data() {
        QTest::addColumn<QByteArray>("servers");
        QTest::newRow("missing") << QByteArray(R"([{"id": "aaaa0001"}, {"name": "no id"}, {"id": "aaaa0002"}])");
        QTest::newRow("edited, not first")
            << QByteArray(R"([{"id": "aaaa0001"}, {"name": "no id"}, {"id": "folvane", "name": "Mine", "type": "sftp"},
                             {"id": "aaaa0002"}])");
        QTest::newRow("twice") << QByteArray(R"([{"id": "folvane"}, {"id": "aaaa0001"}, {"name": "no id"},
                                                  {"id": "folvane", "headers": {"X-Upload-Key": "stale"}},
                                                  {"id": "aaaa0002"}])");
    }
    void builtin_entry_exactly_once() {
        QFETCH(QByteArray, servers);
        QVERIFY(write_settings_file(R"({"upload_servers": )" + servers + R"(, "active_server_id": "aaaa0002"})"));
        const Settings s = load_settings();
        // The entry without an id keeps its place and gets one (its test is below).
        json expected =
            json::array({builtin_server(), {{"id", "aaaa0001"}}, {{"name", "no id"}}, {{"id", "aaaa0002"}}});
        expected[2] = {{"id", s["upload_servers"][2].value("id", "")}, {"name", "no id"}};
        JCOMPARE(s["upload_servers"], expected);
        JCOMPARE(s["active_server_id"], "aaaa0002");
        JCOMPARE((*get_active_server(s))["id"], "aaaa0002");
    }

    void dangling_active_id_finds_nothing() {
        QVERIFY(write_settings_file(R"({"upload_servers": [{"id": "aaaa0001"}], "active_server_id": "0badc0de"})"));
        Settings s = load_settings();
        QVERIFY(!get_active_server(s));
        // The result is the entry inside the record.
        s["active_server_id"] = "aaaa0001";
        ServerConfig* active = get_active_server(s);
        QVERIFY(active);
        (*active)["name"] = "renamed";
        JCOMPARE(s["upload_servers"][1]["name"], "renamed");
    }

    void invalid_file_is_overwritten_on_save() {
        QVERIFY(write_settings_file("{ this is not json"));
        Settings s = load_settings();
        s["jpeg_quality"] = 75;
        save_settings(s);
        const json written = json::parse(read_settings_file().toStdString());
        JCOMPARE(written["jpeg_quality"], 75);
        JCOMPARE(load_settings()["jpeg_quality"], 75);
    }

    // A settings file that cannot be read loads as the defaults, says why (with the place of the
    // fault), and is never written over: the save that replaces it first keeps a private copy,
    // byte for byte.  A missing file is a first start, not an unreadable one.  A folder in the
    // file's place cannot be copied, so nothing is replaced.
    void unreadable_file_is_kept_aside_data() {
        QTest::addColumn<QString>("kind");  // "file", "missing" or "folder"
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("problem");
        const QByteArray servers = R"("upload_servers": [{"id": "aaaa0001", "name": "Backup", "type": "sftp"}])";
        QTest::newRow("trailing comma") << "file"
                                        << "{\n  " + servers + ",\n  \"jpeg_quality\": 50,\n}"
                                        << "line 4, column 1";
        // Columns count characters: "é" is two bytes and one column.
        QTest::newRow("byte that is not UTF-8")
            << "file" << QByteArray("{\n  \"save_dir\": \"/home/Jos\xc3\xa9/\xff\"\n}") << "line 2, column 27";
        QTest::newRow("truncated") << "file"
                                   << QByteArray("{\n  \"upload_servers\": [{\"id\": \"aaaa0001\", \"name\": \"Back")
                                   << "line 2, column 54";
        QTest::newRow("empty") << "file" << QByteArray() << "the file is empty";
        QTest::newRow("top level not an object") << "file"
                                                 << "[{" + servers + "}]"
                                                 << "its top level is not an object";
        QTest::newRow("missing") << "missing" << QByteArray() << QString();
        QTest::newRow("folder in its place") << "folder" << QByteArray() << "it is a folder";
    }
    void unreadable_file_is_kept_aside() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, file);
        QFETCH(QString, problem);
        if (kind == QLatin1String("file"))
            QVERIFY(write_settings_file(file));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(settings_path()));

        SettingsFileStatus status;
        status.unreadable = QStringLiteral("stale");
        Settings s = load_settings(&status);
        QCOMPARE(status.unreadable, problem);
        JCOMPARE(s["upload_servers"], json::array({builtin_server()}));
        JCOMPARE(s["jpeg_quality"], 92);
        if (kind == QLatin1String("file"))
            QCOMPARE(read_settings_file(), file);  // a load never writes

        s["jpeg_quality"] = 61;
        if (kind == QLatin1String("folder")) {
            try {
                save_settings(s);
                QFAIL("a folder in the settings file's place was replaced");
            } catch (const SettingsError& e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(problem), e.what());
            }
            QVERIFY(QFileInfo(settings_path()).isDir());
            QVERIFY(QDir().rmdir(settings_path()));
            QCOMPARE(kept_copies(), QStringList());
            return;
        }
        const SavedSettings saved = save_settings(s);
        if (problem.isEmpty()) {
            QCOMPARE(saved.kept_unreadable, QString());
            QCOMPARE(kept_copies(), QStringList());
        } else {
            const QRegularExpression name(QRegularExpression::escape(settings_path()) +
                                          QStringLiteral("\\.unreadable-\\d{8}T\\d{6}Z$"));
            QVERIFY2(name.match(saved.kept_unreadable).hasMatch(), qPrintable(saved.kept_unreadable));
            QCOMPARE(kept_copies(), QStringList({saved.kept_unreadable}));
            QCOMPARE(read_file(saved.kept_unreadable), file);
            QCOMPARE(file_mode(saved.kept_unreadable), 0600u);
        }
        // The new file is in place and is read; the next save has nothing to keep.
        SettingsFileStatus after;
        JCOMPARE(load_settings(&after)["jpeg_quality"], 61);
        QCOMPARE(after.unreadable, QString());
        QCOMPARE(save_settings(s).kept_unreadable, QString());
        QCOMPARE(kept_copies().size(), problem.isEmpty() ? 0 : 1);
    }

    // Whatever record is saved: one loaded before a hand edit broke the file does not write over
    // the edit either, and add_server() and remove_server() tell where the copy went.
    void file_broken_after_load_is_kept_too() {
        Settings s = load_settings();
        ServerConfig server = sftp_server("", "");
        SavedSettings saved;
        const QString id = add_server(s, server, &saved);
        QCOMPARE(saved.kept_unreadable, QString());
        const QByteArray broken = read_settings_file() + "\n,";  // a stray comma after the object
        QVERIFY(write_settings_file(broken));
        remove_server(s, id, &saved);
        QVERIFY(!saved.kept_unreadable.isEmpty());
        QCOMPARE(read_file(saved.kept_unreadable), broken);
        QCOMPARE(count_id(load_settings(), id.toStdString()), 0);
    }

    // Two copies kept within one second, or a file of that name already there: no copy is ever
    // replaced.
    void kept_copies_never_replace_each_other() {
        const QString path = settings_path();
        const QDateTime when(QDate(2026, 12, 17), QTime(22, 50, 12), Qt::UTC);
        QCOMPARE(unreadable_copy_path(path, when), path + ".unreadable-20261217T225012Z");
        QString error;
        const QString first = keep_unreadable_copy(path, "first", when, &error);
        QCOMPARE(first, path + ".unreadable-20261217T225012Z");
        const QString second = keep_unreadable_copy(path, "second", when, &error);
        QCOMPARE(second, path + ".unreadable-20261217T225012Z-2");
        const QString third = keep_unreadable_copy(path, "third", when, &error);
        QCOMPARE(third, path + ".unreadable-20261217T225012Z-3");
        QCOMPARE(read_file(first), QByteArray("first"));
        QCOMPARE(read_file(second), QByteArray("second"));
        QCOMPARE(read_file(third), QByteArray("third"));
        QCOMPARE(file_mode(second), 0600u);
    }

    // The place of a fault as an editor shows it: lines from 1, columns in characters.
    void text_position_lines_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::newRow("first byte") << QByteArray("{}") << 0 << 1 << 1;
        QTest::newRow("line break itself") << QByteArray("{\n}") << 1 << 1 << 2;
        QTest::newRow("after a line break") << QByteArray("{\n}") << 2 << 2 << 1;
        QTest::newRow("multi-byte characters") << QByteArray("\"\xc3\xa9\xe2\x98\x83x") << 6 << 1 << 4;
        QTest::newRow("stray bytes count as one each") << QByteArray("\xff\xfex") << 2 << 1 << 3;
        QTest::newRow("lone continuation bytes") << QByteArray("\x80\xbfx") << 2 << 1 << 3;
        QTest::newRow("cut character") << QByteArray("\xe2\x98x") << 2 << 1 << 2;
        QTest::newRow("past the end") << QByteArray("ab\ncd") << 99 << 2 << 3;
    }
    void text_position_lines() {
        QFETCH(QByteArray, data);
        QFETCH(int, offset);
        QFETCH(int, line);
        QFETCH(int, column);
        const TextPosition at = text_position(data, offset);
        QCOMPARE(at.line, line);
        QCOMPARE(at.column, column);
    }

    // The log says why the file could not be read, with the place of the fault, and never the
    // text the parser read (here a password kept in plain by an old file); loading the same file
    // again logs nothing more.
    void unreadable_file_is_logged_without_its_text() {
        QVERIFY(install_log_sink(log_file_path()));
        const QByteArray before = read_file(log_file_path());
        QVERIFY(write_settings_file(
            "{\"upload_servers\": [{\"id\": \"aaaa0001\",\n \"password\": \"pw-PLAIN-4711\xff\"}]}"));
        load_settings();
        load_settings();
        remove_log_sink();
        const QByteArray log = read_file(log_file_path()).mid(before.size());
        QVERIFY2(log.contains("line 2, column 28"), log.constData());
        QVERIFY2(log.contains(QDir::toNativeSeparators(settings_path()).toUtf8()), log.constData());
        QVERIFY2(log.contains("UTF-8"), log.constData());
        QVERIFY2(!log.contains("pw-PLAIN"), log.constData());
        QCOMPARE(log.count("could not be read"), 1);
    }

    // The whole file, byte for byte: two-space indentation, [] and {}, lower-case \u escapes with
    // surrogate pairs, defaults' key order first, secrets and the built-in key blanked, no final
    // line break.
    void saved_file_layout() {
        Settings s = Settings::object();
        s["custom"] = {{"b", 1}, {"a", json::array()}};
        s["jpeg_quality"] = 80;
        ServerConfig mine = sftp_server("a1b2c3d4", "s3cret");
        mine["name"] = "Caf\xc3\xa9 \xf0\x9f\x98\x80";
        mine["port"] = 2222;
        mine["remote_dir"] = "/var/www";
        mine["url_prefix"] = "https://example.org/i";
        s["upload_servers"] = json::array({builtin_server(), mine});
        s["active_server_id"] = "a1b2c3d4";
        s["hotkeys"] = json::object();
        s["save_dir"] = "/home/u/Bilder \xc3\x84\xc3\xb6";
        s["image_format"] = "jpg";
        s["later"] = nullptr;
        save_settings(s);
        const QByteArray expected =
            "{\n"
            "  \"upload_servers\": [\n"
            "    {\n"
            "      \"id\": \"folvane\",\n"
            "      \"name\": \"Folvane Cloud\",\n"
            "      \"type\": \"http\",\n"
            "      \"upload_url\": \"https://uploads.test.invalid/files/upload\",\n"
            "      \"field_name\": \"file\",\n"
            "      \"headers\": {\n"
            "        \"X-Upload-Key\": \"\"\n"
            "      },\n"
            "      \"response_url_key\": \"url\",\n"
            "      \"url_prefix\": \"https://uploads.test.invalid/files\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"a1b2c3d4\",\n"
            "      \"name\": \"Caf\\u00e9 \\ud83d\\ude00\",\n"
            "      \"type\": \"sftp\",\n"
            "      \"host\": \"example.org\",\n"
            "      \"port\": 2222,\n"
            "      \"username\": \"me\",\n"
            "      \"password\": \"\",\n"
            "      \"key_path\": \"\",\n"
            "      \"remote_dir\": \"/var/www\",\n"
            "      \"url_prefix\": \"https://example.org/i\"\n"
            "    }\n"
            "  ],\n"
            "  \"active_server_id\": \"a1b2c3d4\",\n"
            "  \"hotkeys\": {},\n"
            "  \"save_dir\": \"/home/u/Bilder \\u00c4\\u00f6\",\n"
            "  \"image_format\": \"jpg\",\n"
            "  \"jpeg_quality\": 80,\n"
            "  \"custom\": {\n"
            "    \"b\": 1,\n"
            "    \"a\": []\n"
            "  },\n"
            "  \"later\": null\n"
            "}";
        const QByteArray actual = read_settings_file();
        // Line by line first, so a failure names the first line that differs.
        QCOMPARE(QString::fromLatin1(actual).split('\n'), QString::fromLatin1(expected).split('\n'));
        QCOMPARE(actual, expected);
        // The record itself is unchanged by the save.
        JCOMPARE(s["upload_servers"][1]["password"], "s3cret");
    }

    void non_ascii_round_trips() {
        Settings s = load_settings();
        const std::string name = "Z\xc3\xbcrich \xe2\x98\x83 \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac";
        ServerConfig server = sftp_server("x", "");
        server["name"] = name;
        s["save_dir"] = "/home/\xc3\xa9l\xc3\xa8ve/Bureau";
        add_server(s, server);
        const QByteArray file = read_settings_file();
        for (char c : file)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        QVERIFY(file.contains(R"(Z\u00fcrich \u2603 \ud83d\ude00 \u65e5\u672c)"));
        const Settings back = load_settings();
        JCOMPARE(back["upload_servers"][1]["name"], name);
        JCOMPARE(back["save_dir"], s["save_dir"]);
    }

    void adding_a_server() {
        Settings s = load_settings();
        ServerConfig server = sftp_server("old-id", "");
        const QString id = add_server(s, server);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(id).hasMatch());
        JCOMPARE(server["id"], id.toStdString());  // both arguments change
        JCOMPARE(s["upload_servers"].back(), server);
        JCOMPARE(s["active_server_id"], "folvane");  // a loaded record always has an active server
        JCOMPARE(load_settings()["upload_servers"][1]["id"], id.toStdString());  // saved

        // On a record without an active server the new entry becomes active.
        s["active_server_id"] = nullptr;
        ServerConfig other = sftp_server("", "");
        const QString other_id = add_server(s, other);
        QVERIFY(other_id != id);
        JCOMPARE(s["active_server_id"], other_id.toStdString());
        JCOMPARE(load_settings()["active_server_id"], other_id.toStdString());
    }

    void removing_a_server() {
        Settings s = load_settings();
        ServerConfig a = sftp_server("", ""), b = sftp_server("", "");
        const QString id_a = add_server(s, a);
        const QString id_b = add_server(s, b);
        s["active_server_id"] = id_b.toStdString();

        // Removing another server keeps the active one.
        remove_server(s, id_a);
        JCOMPARE(s["active_server_id"], id_b.toStdString());
        QCOMPARE(count_id(s, id_a.toStdString()), 0);

        // Removing the active one makes the first remaining entry (the built-in one) active.
        remove_server(s, id_b);
        JCOMPARE(s["active_server_id"], "folvane");
        JCOMPARE(load_settings()["upload_servers"], json::array({builtin_server()}));

        // Removing the last entry leaves no active server; the next load restores the built-in one.
        remove_server(s, "folvane");
        JCOMPARE(s["upload_servers"], json::array());
        JCOMPARE(s["active_server_id"], nullptr);
        const json file = json::parse(read_settings_file().toStdString());
        JCOMPARE(file["upload_servers"], json::array());
        JCOMPARE(file["active_server_id"], nullptr);
        const Settings again = load_settings();
        JCOMPARE(again["active_server_id"], "folvane");
        QVERIFY(get_active_server(again));

        // An id nobody has still saves the record.
        QFile::remove(settings_path());
        remove_server(s, "nobody00");
        QVERIFY(QFile::exists(settings_path()));
    }

    void remove_active_skips_entries_without_id() {
        Settings s = Settings::object();
        s["upload_servers"] = json::parse(R"([{"id": "aaaa0001"}, {"name": "no id"}, {"id": 7}, {"id": "aaaa0002"}])");
        s["active_server_id"] = "aaaa0001";
        remove_server(s, "aaaa0001");
        JCOMPARE(s["active_server_id"], "aaaa0002");
        QCOMPARE(s["upload_servers"].size(), size_t(3));
    }

    // Every secret field goes to the store under the server's id and the file gets "";
    // a load fills them back.  Leftovers of another type are secret too.
    void secrets_go_to_the_store() {
        Settings s = load_settings();
        ServerConfig sftp = sftp_server("", "sftp-pass");
        ServerConfig ftp = {{"name", "ftp"}, {"type", "ftp"}, {"host", "h"}, {"password", "ftp-pass"}};
        ServerConfig s3 = {{"name", "s3"},
                           {"type", "s3"},
                           {"bucket", "b"},
                           {"s3_key_id", "AKIDTEST"},
                           {"s3_key_secret", "s3-secret"},
                           {"password", "leftover-pass"}};
        ServerConfig http = {{"name", "http"},
                             {"type", "http"},
                             {"upload_url", "https://h/u"},
                             {"headers", {{"Authorization", "Bearer tok-1"}, {"X-Other", "other-value"}}}};
        const std::string id_sftp = add_server(s, sftp).toStdString();
        const std::string id_ftp = add_server(s, ftp).toStdString();
        const std::string id_s3 = add_server(s, s3).toStdString();
        const std::string id_http = add_server(s, http).toStdString();

        const json file = json::parse(read_settings_file().toStdString());
        JCOMPARE(file["upload_servers"][1]["password"], "");
        JCOMPARE(file["upload_servers"][2]["password"], "");
        JCOMPARE(file["upload_servers"][3]["s3_key_secret"], "");
        JCOMPARE(file["upload_servers"][3]["password"], "");
        JCOMPARE(file["upload_servers"][3]["s3_key_id"], "AKIDTEST");  // not a secret
        JCOMPARE(file["upload_servers"][4]["headers"], json({{"Authorization", ""}, {"X-Other", ""}}));
        JCOMPARE(file["upload_servers"][0]["headers"], json({{"X-Upload-Key", ""}}));

        QCOMPARE(store_->items.at(id_sftp + "/password"), std::string("sftp-pass"));
        QCOMPARE(store_->items.at(id_ftp + "/password"), std::string("ftp-pass"));
        QCOMPARE(store_->items.at(id_s3 + "/s3_key_secret"), std::string("s3-secret"));
        QCOMPARE(store_->items.at(id_s3 + "/password"), std::string("leftover-pass"));
        QCOMPARE(store_->items.at(id_http + "/headers/Authorization"), std::string("Bearer tok-1"));
        QCOMPARE(store_->items.at(id_http + "/headers/X-Other"), std::string("other-value"));
        for (const auto& [key, value] : store_->items) {
            QVERIFY(key.rfind("folvane/", 0) != 0);  // the built-in key is never stored
            QVERIFY(value.find(kUploadKey) == std::string::npos);
        }

        Settings back = load_settings();
        JCOMPARE(back["upload_servers"], s["upload_servers"]);

        // A cleared secret, a removed header and a removed server leave no items behind, and a
        // cleared secret stays cleared after the next load.
        back["upload_servers"][2]["password"] = "";
        back["upload_servers"][4]["headers"].erase("X-Other");
        remove_server(back, QString::fromStdString(id_s3));
        QVERIFY(!store_->items.count(id_ftp + "/password"));
        QVERIFY(!store_->items.count(id_http + "/headers/X-Other"));
        QVERIFY(!store_->items.count(id_s3 + "/s3_key_secret"));
        QVERIFY(!store_->items.count(id_s3 + "/password"));
        QVERIFY(store_->items.count(id_sftp + "/password"));
        JCOMPARE(load_settings()["upload_servers"], back["upload_servers"]);
    }

    // A file written before secrets moved to the store, or edited by hand (an entry without an
    // id): the password is used and moves to the store at the next save.
    void plain_password_moves_to_the_store_data() {
        QTest::addColumn<QByteArray>("id_field");
        QTest::newRow("with an id") << QByteArray(R"("id": "0ld0f11e",)");
        QTest::newRow("without an id") << QByteArray();
    }
    void plain_password_moves_to_the_store() {
        QFETCH(QByteArray, id_field);
        QVERIFY(write_settings_file(R"({"upload_servers": [{)" + id_field + R"( "type": "ftp", "host": "h",
                                          "password": "old-plain", "headers": {"Authorization": "Basic old"}}],
                                        "active_server_id": "0ld0f11e"})"));
        Settings s = load_settings();
        const json entry = s["upload_servers"][1];
        const std::string id = entry.value("id", "");
        QVERIFY(!id.empty());
        JCOMPARE(entry["password"], "old-plain");
        JCOMPARE(entry["headers"]["Authorization"], "Basic old");
        save_settings(s);
        const QByteArray file = read_settings_file();
        QVERIFY2(!file.contains("old-plain"), file.constData());
        QVERIFY2(!file.contains("Basic old"), file.constData());
        QCOMPARE(store_->items.at(id + "/password"), std::string("old-plain"));
        QCOMPARE(store_->items.at(id + "/headers/Authorization"), std::string("Basic old"));
        const json reloaded = load_settings()["upload_servers"][1];
        JCOMPARE(reloaded["id"], id);
        JCOMPARE(reloaded["password"], "old-plain");
        JCOMPARE(reloaded["headers"]["Authorization"], "Basic old");
    }

    void absent_secret_stays_absent() {
        store_->items["aaaa0001/password"] = "orphan";
        QVERIFY(write_settings_file(R"({"upload_servers": [{"id": "aaaa0001", "type": "sftp"}]})"));
        const Settings s = load_settings();
        QVERIFY(!s["upload_servers"][1].contains("password"));
    }

    // Without a reachable store: a save with secrets fails with a clear error and leaves the file
    // as it was; a save without secrets still works; a load leaves secrets empty.
    void store_unavailable() {
        Settings s = load_settings();
        ServerConfig server = sftp_server("", "pw-unreachable");
        const std::string id = add_server(s, server).toStdString();
        const QByteArray before = read_settings_file();

        store_->available = false;
        s["jpeg_quality"] = 60;
        try {
            save_settings(s);
            QFAIL("save_settings succeeded without a credential store");
        } catch (const SettingsError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("credential store is unavailable"), e.what());
            QVERIFY(!QString::fromUtf8(e.what()).contains("pw-unreachable"));
        }
        QCOMPARE(read_settings_file(), before);

        const Settings loaded = load_settings();
        JCOMPARE(loaded["upload_servers"][1]["password"], "");
        JCOMPARE(loaded["upload_servers"][1]["id"], id);

        // Nothing secret in the record: the file is written, the stored item is kept.
        Settings plain = load_settings();
        plain["jpeg_quality"] = 55;
        save_settings(plain);
        JCOMPARE(json::parse(read_settings_file().toStdString())["jpeg_quality"], 55);
        store_->available = true;
        JCOMPARE(load_settings()["upload_servers"][1]["password"], "pw-unreachable");
    }

    // A load that could not read the store leaves secrets empty; a later save of that record,
    // with the store reachable again, keeps the stored items unless the user gave a new value,
    // and still deletes the items of a server removed from the record.
    void unread_secrets_survive_later_save() {
        Settings s = load_settings();
        ServerConfig sftp = sftp_server("", "pw-keep");
        ServerConfig http = {{"type", "http"}, {"headers", {{"Authorization", "hdr-keep"}, {"X-Token", "tok-old"}}}};
        ServerConfig s3 = {{"type", "s3"}, {"s3_key_secret", "s3-gone"}};
        const std::string sftp_id = add_server(s, sftp).toStdString();
        const std::string http_id = add_server(s, http).toStdString();
        const std::string s3_id = add_server(s, s3).toStdString();

        store_->available = false;
        Settings unread = load_settings();
        store_->available = true;
        JCOMPARE(unread["upload_servers"][1]["password"], "");
        JCOMPARE(unread["upload_servers"][2]["headers"]["Authorization"], "");

        // Another field changes, one header gets a new value, one server goes.
        unread["jpeg_quality"] = 70;
        unread["upload_servers"][2]["headers"]["X-Token"] = "tok-new";
        remove_server(unread, QString::fromStdString(s3_id));

        QCOMPARE(store_->items[sftp_id + "/password"], std::string("pw-keep"));
        QCOMPARE(store_->items[http_id + "/headers/Authorization"], std::string("hdr-keep"));
        QCOMPARE(store_->items[http_id + "/headers/X-Token"], std::string("tok-new"));
        QVERIFY(!store_->items.count(s3_id + "/s3_key_secret"));
        const QByteArray file = read_settings_file();
        QVERIFY(!file.contains("_unread"));
        QVERIFY(!file.contains("pw-keep") && !file.contains("tok-new"));
        JCOMPARE(json::parse(file.toStdString())["jpeg_quality"], 70);

        Settings loaded = load_settings();
        QVERIFY(!loaded.contains("_unread_secrets"));
        JCOMPARE(loaded["upload_servers"][1]["password"], "pw-keep");
        JCOMPARE(loaded["upload_servers"][2]["headers"], json({{"Authorization", "hdr-keep"}, {"X-Token", "tok-new"}}));

        // The kept items are still listed for deletion: removing their servers deletes them.
        remove_server(loaded, QString::fromStdString(sftp_id));
        remove_server(loaded, QString::fromStdString(http_id));
        QCOMPARE(store_->items.size(), size_t(0));
    }

    // A record read with its secrets left for later never asks the store (here one that would
    // fail every call), names what each entry lacks in the secret rows of the field table, and
    // a save of it keeps the stored items.
    void secrets_read_later_are_listed_and_kept() {
        Settings s = load_settings();
        ServerConfig sftp = sftp_server("", "pw-later");
        ServerConfig s3 = {{"type", "s3"}, {"bucket", "b"}, {"s3_key_secret", "s3-later"}, {"password", ""}};
        ServerConfig http = {{"type", "http"}, {"headers", {{"Authorization", "hdr-later"}, {"X/Odd~Name", "odd"}}}};
        const std::string sftp_id = add_server(s, sftp).toStdString();
        const std::string s3_id = add_server(s, s3).toStdString();
        const std::string http_id = add_server(s, http).toStdString();

        store_->available = false;
        Settings later = load_settings(nullptr, SecretReading::Later);
        const auto& servers = later["upload_servers"];
        QVERIFY(missing_secrets(servers[0]).empty());  // the built-in entry's come from the installation
        const auto listed = [](const ServerConfig& entry) {
            QStringList out;
            for (const SecretSlot& slot : missing_secrets(entry))
                out << QString::fromStdString(slot.item + " @ " + slot.where.to_string());
            return out;
        };
        QCOMPARE(listed(servers[1]), QStringList{QString::fromStdString(sftp_id + "/password @ /password")});
        // A secret left "" counts as missing even where none is stored: the store says so.
        QCOMPARE(listed(servers[2]), (QStringList{QString::fromStdString(s3_id + "/password @ /password"),
                                                  QString::fromStdString(s3_id + "/s3_key_secret @ /s3_key_secret")}));
        QCOMPARE(listed(servers[3]),
                 (QStringList{QString::fromStdString(http_id + "/headers/Authorization @ /headers/Authorization"),
                              QString::fromStdString(http_id + "/headers/X/Odd~Name @ /headers/X~1Odd~0Name")}));
        // Each slot points at the value it fills.
        ServerConfig filled = servers[3];
        for (const SecretSlot& slot : missing_secrets(filled))
            filled[slot.where] = "filled";
        JCOMPARE(filled["headers"], json({{"Authorization", "filled"}, {"X/Odd~Name", "filled"}}));

        store_->available = true;
        later["jpeg_quality"] = 71;
        save_settings(later);
        QCOMPARE(store_->items[sftp_id + "/password"], std::string("pw-later"));
        QCOMPARE(store_->items[s3_id + "/s3_key_secret"], std::string("s3-later"));
        QCOMPARE(store_->items[http_id + "/headers/X/Odd~Name"], std::string("odd"));
        JCOMPARE(load_settings()["upload_servers"][3]["headers"]["Authorization"], "hdr-later");
    }

    // No secret value reaches settings.json or folvane.log, on any path: saves, loads, a store
    // that fails, a save that fails.
    void no_secret_in_file_or_log() {
        QVERIFY(install_log_sink(log_file_path()));
        const std::vector<std::string> secrets = {"pw-AAA-111", "s3-BBB-222", "hdr-CCC-333", kUploadKey};
        Settings s = load_settings();
        ServerConfig sftp = sftp_server("", secrets[0]);
        ServerConfig s3 = {{"type", "s3"}, {"s3_key_secret", secrets[1]}};
        ServerConfig http = {{"type", "http"}, {"headers", {{"Authorization", secrets[2]}}}};
        add_server(s, sftp);
        add_server(s, s3);
        add_server(s, http);
        Settings loaded = load_settings();
        store_->available = false;
        const Settings without_store = load_settings();
        QVERIFY_THROWS_EXCEPTION(SettingsError, save_settings(loaded));
        store_->available = true;
        save_settings(loaded);
        remove_log_sink();

        const QByteArray file = read_settings_file();
        const QByteArray log = read_file(log_file_path());
        QVERIFY(log.contains("credential store"));            // the warnings were written
        QCOMPARE(log.count("upload servers stay empty"), 1);  // once per load
        for (const auto& secret : secrets) {
            QVERIFY2(!file.contains(secret.c_str()), secret.c_str());
            QVERIFY2(!log.contains(secret.c_str()), secret.c_str());
        }
    }

    // The store fails part-way through a save (after 0, 1, 2 or 3 of the item writes): the file
    // and every stored item stay as they were, so the next load still pairs them.
    void store_failing_midway_changes_nothing_data() {
        QTest::addColumn<int>("writes_before_failure");
        for (int n = 0; n <= 3; ++n)
            QTest::addRow("after %d writes", n) << n;
    }
    void store_failing_midway_changes_nothing() {
        QFETCH(int, writes_before_failure);
        Settings s = load_settings();
        ServerConfig a = sftp_server("", "a-old");
        ServerConfig b = {{"name", "b"}, {"type", "http"}, {"headers", {{"Authorization", "b-old"}}}};
        const std::string a_id = add_server(s, a).toStdString();
        add_server(s, b);
        const QByteArray file_before = read_settings_file();
        const auto items_before = store_->items;

        // A store that refuses one write (a keyring locked for a moment, a prompt dismissed).
        struct FailingStore : MemoryCredentialStore {
            int writes_left = 0;
            void write(const std::string& key, const std::string& value) override {
                if (writes_left-- == 0)
                    throw CredentialStoreError("Writing to the credential store failed: refused");
                MemoryCredentialStore::write(key, value);
            }
        };
        auto store = std::make_unique<FailingStore>();
        store->items = items_before;
        store->writes_left = writes_before_failure;
        FailingStore* failing = store.get();
        set_credential_store(std::move(store));

        s["upload_servers"][1]["password"] = "a-new";
        s["upload_servers"][2]["headers"]["Authorization"] = "b-new";
        ServerConfig c = sftp_server("cccc0003", "c-new");
        s["upload_servers"].push_back(c);  // three secrets and the index to write
        QVERIFY_THROWS_EXCEPTION(SettingsError, save_settings(s));

        QCOMPARE(read_settings_file(), file_before);
        QCOMPARE(failing->items, items_before);
        JCOMPARE(load_settings()["upload_servers"][1]["password"], "a-old");
        QCOMPARE(failing->items.at(a_id + "/password"), std::string("a-old"));
    }

    void save_failure_is_reported() {
        Settings s = load_settings();
        QVERIFY(QDir().mkpath(settings_path()));  // a folder where the file should be
        QVERIFY_THROWS_EXCEPTION(SettingsError, save_settings(s));
        QVERIFY(QDir().rmdir(settings_path()));
    }
    // ---- reading and saving without waiting ------------------------------------------------

    // read_secrets_async() gives what the store holds; apply_secrets() fills only the values
    // still empty, and a save of the record afterwards keeps what could not be read.
    void secrets_read_later_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::string>("shown");
        QTest::newRow("store answers") << true << QString() << std::string("stored-pass");
        QTest::newRow("typed meanwhile stays") << true << QStringLiteral("typed-pass") << std::string("typed-pass");
        QTest::newRow("store refuses") << false << QString() << std::string();
    }
    void secrets_read_later() {
        QFETCH(bool, available);
        QFETCH(QString, typed);
        QFETCH(std::string, shown);
        QVERIFY(write_settings_file(R"({"upload_servers": [{"id": "srv00001", "name": "F", "type": "ftp",
            "host": "h", "password": ""}, {"id": "srv00002", "name": "H", "type": "http",
            "headers": {"Authorization": ""}}], "active_server_id": "srv00001"})"));
        store_->items["srv00001/password"] = "stored-pass";
        store_->items["srv00002/headers/Authorization"] = "Bearer stored";
        store_->available = available;
        Settings s = load_settings(nullptr, SecretReading::Later);
        QObject context;
        std::optional<SecretsRead> read;
        read_secrets_async(s, &context, [&](const SecretsRead& answer) { read = answer; });
        QVERIFY(!read);  // never before it returned
        if (!typed.isEmpty())
            s["upload_servers"][1]["password"] = typed.toStdString();
        QTRY_VERIFY(read);
        QCOMPARE(read->error.isEmpty(), available);
        apply_secrets(s, *read);
        JCOMPARE(s["upload_servers"][1]["password"], shown);
        JCOMPARE(s["upload_servers"][2]["headers"]["Authorization"], available ? "Bearer stored" : "");

        store_->available = true;
        save_settings(s);
        QCOMPARE(store_->items.at("srv00001/password"), shown.empty() ? std::string("stored-pass") : shown);
        QCOMPARE(store_->items.at("srv00002/headers/Authorization"), std::string("Bearer stored"));
    }

    // A save whose caller went away meanwhile still ends: the file and the secrets are written,
    // only the answer is dropped.
    void async_save_outlives_its_caller() {
        store_->write_delay_ms = 20;
        Settings s = load_settings();
        ServerConfig server = {{"name", "S"}, {"type", "sftp"}, {"host", "h"}, {"password", "pw"}};
        const std::string id = insert_server(s, server).toStdString();
        auto* caller = new QObject;
        bool answered = false;
        save_settings_async(s, caller, [&](const SavedSettings&, const QString&) { answered = true; });
        delete caller;
        QTRY_VERIFY(store_->items.count(id + "/password") && store_->items.count("index"));
        QTRY_COMPARE(load_settings(nullptr, SecretReading::Later)["upload_servers"].size(), size_t(2));
        QCOMPARE(store_->items.at(id + "/password"), std::string("pw"));
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
