// A D-Bus session without a usable Secret Service (no keyring was ever created, nobody can answer
// a prompt): every write fails instead of falling back to a plain-text file, saves that carry
// secrets fail and leave the previous settings file intact, loads go on with empty secrets.
#include "json_compare.h"
#include "settings/credential_store.h"
#include "settings/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace folvane;
using json = nlohmann::ordered_json;

namespace {

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True when some file under the home folder holds `text`.
bool home_holds(const QByteArray& text) {
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (read_file(it.next()).contains(text))
            return true;
    }
    return false;
}

}  // namespace

class TestCredentialStoreUnavailable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("FOLVANE_SERVICE_HOST", "uploads.test.invalid");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
    }

    void write_fails_without_plain_text_fallback() {
        KeychainCredentialStore store;
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, store.write("abcd0123/password", "fallback-probe-1"));
        QVERIFY(!store.read("abcd0123/password").has_value());
        QVERIFY(!home_holds("fallback-probe-1"));
    }

    void save_with_secrets_fails_and_keeps_the_file() {
        Settings s = load_settings();
        s["jpeg_quality"] = 70;
        save_settings(s);  // no secrets: the file can be written
        const QByteArray before = read_file(settings_path());
        QVERIFY(before.contains("\"jpeg_quality\": 70"));

        ServerConfig server = {{"name", "box"}, {"type", "sftp"}, {"host", "h"}, {"password", "unsaved-pass-2"}};
        try {
            add_server(s, server);
            QFAIL("add_server saved a password without a credential store");
        } catch (const SettingsError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("credential store is unavailable"), e.what());
        }
        QCOMPARE(read_file(settings_path()), before);
        QVERIFY(!home_holds("unsaved-pass-2"));

        const Settings loaded = load_settings();
        JCOMPARE(loaded["jpeg_quality"], 70);
        QCOMPARE(loaded["upload_servers"].size(), size_t(1));
    }

    void load_leaves_secrets_empty() {
        QFile f(settings_path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"upload_servers": [{"id": "abcd0123", "type": "ftp", "password": ""}]})");
        f.close();
        const Settings s = load_settings();
        JCOMPARE(s["upload_servers"][1]["password"], "");
    }
};

QTEST_GUILESS_MAIN(TestCredentialStoreUnavailable)
#include "test_credential_store_unavailable.moc"
