// A settings save on a full disk or into a read-only folder fails with a clear error and leaves
// the previous settings file exactly as it was, and the secrets in the credential store (a real
// Secret Service) as they were; once the fault is gone, saving works again.
//
// The tests run as root (here and in CI), so permission bits would not stop a write.  The faults
// are made real instead, inside a private mount namespace of this test process: a tiny tmpfs
// filled to the last byte, and a read-only bind mount.  Without the rights to do that the tests
// skip and say why.
#include "base/paths.h"
#include "common/system_faults.h"
#include "json_compare.h"
#include "settings/credential_store.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

using namespace folvane;

namespace {

// Set before QCoreApplication exists, while the process still has one thread: the namespace is
// then the whole process's.
QString g_namespace_error;

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString errno_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Fills the file system that holds `path` until it has no byte left.
bool fill_up(const QString& path) {
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    // The last partial block.
    while (filler.write("x", 1) == 1) {
    }
    return true;
}

}  // namespace

class TestSettingsFaults : public QObject {
    Q_OBJECT

    QString folder_;
    bool mounted_ = false;

    void mount_or_fail(const char* source, const char* type, unsigned long flags, const char* options) {
        if (mount(source, QFile::encodeName(folder_).constData(), type, flags, options) != 0)
            QFAIL(qPrintable(QStringLiteral("mount: %1").arg(errno_text(errno))));
        mounted_ = true;
    }

private slots:
    void initTestCase() {
        if (!g_namespace_error.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no private mount namespace to fake a full disk or a read-only "
                                            "folder in (%1)")
                                 .arg(g_namespace_error)));
        qputenv("FOLVANE_SERVICE_HOST", "uploads.test.invalid");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
        set_credential_store(std::make_unique<MemoryCredentialStore>());
        folder_ = QFileInfo(settings_path()).absolutePath();
    }

    void cleanup() {
        set_credential_store(std::make_unique<MemoryCredentialStore>());
        if (mounted_)
            umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
        mounted_ = false;
        QDir(folder_).removeRecursively();
        QDir().mkpath(folder_);
    }

    void failed_save_keeps_the_old_file_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("error");
        QTest::newRow("disk full") << "full" << ENOSPC;
        QTest::newRow("read-only folder") << "read-only" << EROFS;
    }
    void failed_save_keeps_the_old_file() {
        QFETCH(QString, fault);
        QFETCH(int, error);
        if (fault == QLatin1String("full"))
            mount_or_fail("tmpfs", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700");

        Settings old_record = load_settings();
        old_record["save_dir"] = "/old/folder";
        save_settings(old_record);
        const QByteArray old_file = read_file(settings_path());
        QVERIFY(old_file.contains("/old/folder"));

        if (fault == QLatin1String("full")) {
            QVERIFY(fill_up(folder_ + QStringLiteral("/filler")));
        } else {
            mount_or_fail(QFile::encodeName(folder_).constData(), nullptr, MS_BIND, nullptr);
            mount_or_fail(nullptr, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
        }
        const QStringList before = QDir(folder_).entryList(QDir::Files | QDir::Hidden);

        // The new record is larger than the old one, so it cannot fit into the old file's blocks.
        Settings new_record = old_record;
        new_record["save_dir"] = std::string(20000, 'n');
        ServerConfig server = {{"name", "New server"}, {"type", "http"}, {"upload_url", "http://127.0.0.1:9/u"}};
        QString message;
        try {
            add_server(new_record, server);
        } catch (const SettingsError& e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(!message.isEmpty(), "the save reported success");
        // A sentence the settings dialogs can show: which file, and why.
        QVERIFY2(message.contains(QDir::toNativeSeparators(settings_path())), qPrintable(message));
        QVERIFY2(message.contains(errno_text(error), Qt::CaseInsensitive), qPrintable(message));

        QCOMPARE(read_file(settings_path()), old_file);
        QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden), before);  // no half-written leftovers
        QCOMPARE(get_string(load_settings(), "save_dir"), QStringLiteral("/old/folder"));

        // The fault goes away: the same record saves.
        if (fault == QLatin1String("full")) {
            QVERIFY(QFile::remove(folder_ + QStringLiteral("/filler")));
            new_record["save_dir"] = std::string(2000, 'n');  // the tmpfs is small
        } else {
            QCOMPARE(umount2(QFile::encodeName(folder_).constData(), 0), 0);
        }
        save_settings(new_record);
        QCOMPARE(int(load_settings()["upload_servers"].size()), 2);
    }

    // The file cannot be written, or cannot replace the old one (a folder stands in its place):
    // the keyring keeps the old password, the removed server's password and no item of the new
    // server, so the old file and the stored secrets still belong together.
    void failed_save_keeps_the_stored_secrets_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("disk full") << "full";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("the file cannot be replaced") << "folder";
    }
    void failed_save_keeps_the_stored_secrets() {
        QFETCH(QString, fault);
        set_credential_store(std::make_unique<KeychainCredentialStore>());
        CredentialStore& keyring = credential_store();
        if (fault == QLatin1String("full"))
            mount_or_fail("tmpfs", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700");

        Settings old_record = load_settings();
        ServerConfig kept = {{"name", "kept"}, {"type", "sftp"}, {"host", "h"}, {"password", "old-pass"}};
        ServerConfig dropped = {{"name", "dropped"}, {"type", "ftp"}, {"host", "h"}, {"password", "dropped-pass"}};
        const std::string kept_id = add_server(old_record, kept).toStdString();
        const std::string dropped_id = add_server(old_record, dropped).toStdString();
        const QByteArray old_file = read_file(settings_path());
        const auto old_index = keyring.read("index");
        QVERIFY(old_index);

        if (fault == QLatin1String("full")) {
            QVERIFY(fill_up(folder_ + QStringLiteral("/filler")));
        } else if (fault == QLatin1String("read-only")) {
            mount_or_fail(QFile::encodeName(folder_).constData(), nullptr, MS_BIND, nullptr);
            mount_or_fail(nullptr, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
        } else {
            QVERIFY(QFile::remove(settings_path()));
            QVERIFY(QDir().mkpath(settings_path()));
        }

        Settings new_record = old_record;
        new_record["save_dir"] = std::string(20000, 'n');
        new_record["upload_servers"][1]["password"] = "new-pass";
        new_record["upload_servers"].erase(2);
        ServerConfig added = {{"id", "added001"}, {"name", "added"}, {"type", "ftp"}, {"password", "added-pass"}};
        new_record["upload_servers"].push_back(added);
        QVERIFY_THROWS_EXCEPTION(SettingsError, save_settings(new_record));

        QCOMPARE(QString::fromStdString(keyring.read(kept_id + "/password").value_or("<none>")),
                 QStringLiteral("old-pass"));
        QCOMPARE(QString::fromStdString(keyring.read(dropped_id + "/password").value_or("<none>")),
                 QStringLiteral("dropped-pass"));
        QVERIFY(!keyring.read("added001/password"));
        QCOMPARE(keyring.read("index"), old_index);
        if (fault != QLatin1String("folder")) {
            QCOMPARE(read_file(settings_path()), old_file);
            const Settings loaded = load_settings();
            JCOMPARE(loaded["upload_servers"][1]["password"], "old-pass");
            JCOMPARE(loaded["upload_servers"][2]["password"], "dropped-pass");
        }
        // Clean for the next row: the items of this row's servers go.
        if (mounted_) {
            umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
            mounted_ = false;
        }
        QDir(settings_path()).removeRecursively();
        Settings empty = load_settings();
        remove_server(empty, QString::fromStdString(kept_id));
        remove_server(empty, QString::fromStdString(dropped_id));
    }
};

int main(int argc, char** argv) {
    g_namespace_error = test::enter_private_mount_namespace();
    QCoreApplication app(argc, argv);
    TestSettingsFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_faults.moc"
