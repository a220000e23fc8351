// The credential store against a real Secret Service (gnome-keyring inside the test's own D-Bus
// session): items are written, read and deleted, and the settings store keeps its secrets there.
#include "json_compare.h"
#include "settings/credential_store.h"
#include "settings/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace folvane;
using json = nlohmann::ordered_json;

namespace {

// What `secret-tool` sees under the program's service name for `key`: the stored value, or
// std::nullopt when there is no such item.
std::optional<QString> lookup(const QString& key) {
    QProcess p;
    p.start(QStringLiteral("secret-tool"), {"lookup", "server", "Folvane", "user", key});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("FOLVANE_SERVICE_HOST", "uploads.test.invalid");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
    }

    void write_read_remove_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii") << "abcd0123/password"
                               << "hunter2";
        QTest::newRow("utf-8 and spaces")
            << "abcd0123/headers/X Weird Name" << QString::fromUtf8("p\xc3\xa4ss w\xc3\xb6rd \xf0\x9f\x94\x91");
        QTest::newRow("empty value") << "abcd0123/s3_key_secret" << QString();
    }
    void write_read_remove() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        KeychainCredentialStore store;
        const std::string k = key.toStdString();
        QVERIFY(!store.read(k));
        store.write(k, value.toStdString());
        QCOMPARE(QString::fromStdString(store.read(k).value_or("<missing>")), value);
        QCOMPARE(lookup(key).value_or("<missing>"), value);
        store.write(k, "second");  // overwrites, no second item
        QCOMPARE(QString::fromStdString(store.read(k).value_or("")), QStringLiteral("second"));
        store.remove(k);
        QVERIFY(!store.read(k));
        QVERIFY(!lookup(key));
        store.remove(k);  // removing a missing item is no error
    }

    // The settings store end to end: secrets land in the keyring, the file holds "", a load reads
    // them back, and removing a server deletes its items.
    void settings_keep_secrets_in_the_keyring() {
        Settings s = load_settings();
        ServerConfig sftp = {
            {"name", "box"}, {"type", "sftp"}, {"host", "h"}, {"username", "u"}, {"password", "keyring-pass-1"}};
        ServerConfig http = {{"name", "api"},
                             {"type", "http"},
                             {"upload_url", "https://h/u"},
                             {"headers", {{"Authorization", "Bearer keyring-tok-2"}}}};
        const QString id_sftp = add_server(s, sftp);
        const QString id_http = add_server(s, http);

        const QByteArray file = read_file(settings_path());
        QVERIFY(!file.contains("keyring-pass-1"));
        QVERIFY(!file.contains("keyring-tok-2"));
        QCOMPARE(lookup(id_sftp + "/password").value_or("<missing>"), QStringLiteral("keyring-pass-1"));
        QCOMPARE(lookup(id_http + "/headers/Authorization").value_or("<missing>"),
                 QStringLiteral("Bearer keyring-tok-2"));
        QVERIFY(!lookup(QStringLiteral("folvane/headers/X-Upload-Key")));

        const Settings back = load_settings();
        JCOMPARE(back["upload_servers"][1]["password"], "keyring-pass-1");
        JCOMPARE(back["upload_servers"][2]["headers"]["Authorization"], "Bearer keyring-tok-2");

        remove_server(s, id_sftp);
        QVERIFY(!lookup(id_sftp + "/password"));
        QVERIFY(lookup(id_http + "/headers/Authorization"));

        // No plain-text copy of a secret anywhere under the test's home folder.
        QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/keyrings/")))
                continue;  // the keyring's own (encrypted) files
            QVERIFY2(!read_file(path).contains("keyring-tok-2"), qPrintable(path));
        }
    }
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "test_credential_store.moc"
