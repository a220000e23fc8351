// The application folder is 0700, settings.json and folvane.log are 0600, whatever the umask and
// whatever an older folder or file allowed; symbolic links and other people's files are left as
// they are.
#include "base/logging.h"
#include "base/paths.h"
#include "base/private_files.h"
#include "settings/credential_store.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace folvane;

namespace {

// The permission bits of `path` (not following a final symbolic link), or -1.
int mode_of(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString octal(int mode) { return QStringLiteral("0%1").arg(mode, 0, 8); }

void set_mode(const QString& path, int mode) { QCOMPARE(chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0); }

// Sets the umask for the scope of a test.
struct Umask {
    mode_t previous;
    explicit Umask(mode_t mask) : previous(umask(mask)) {}
    ~Umask() { umask(previous); }
};

}  // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT

    QString folder_;

private slots:
    void initTestCase() {
        qputenv("FOLVANE_SERVICE_HOST", "uploads.test.invalid");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
        set_credential_store(std::make_unique<MemoryCredentialStore>());
        folder_ = app_data_dir();
    }

    void init() { QDir(folder_).removeRecursively(); }

    void cleanup() { remove_log_sink(); }

    // Created from nothing, or left by an older version with wide modes: the folder ends 0700,
    // both files 0600, and the files are still the program's (it can write them again).
    void folder_and_files_are_private_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("old_dir_mode");  // -1: nothing there yet
        QTest::addColumn<int>("old_file_mode");
        QTest::newRow("fresh, umask 000") << 0000 << -1 << -1;
        QTest::newRow("fresh, umask 022") << 0022 << -1 << -1;
        QTest::newRow("fresh, umask 077") << 0077 << -1 << -1;
        QTest::newRow("fresh, umask 277 (owner may not write)") << 0277 << -1 << -1;
        QTest::newRow("world-writable leftovers") << 0022 << 0777 << 0666;
        QTest::newRow("group-readable leftovers") << 0077 << 0750 << 0640;
        QTest::newRow("owner-only but read-only file") << 0022 << 0700 << 0400;
    }
    void folder_and_files_are_private() {
        QFETCH(int, mask);
        QFETCH(int, old_dir_mode);
        QFETCH(int, old_file_mode);
        const QString settings_path = folder_ + QStringLiteral("/settings.json");
        const QString log_path = log_file_path();
        if (old_dir_mode >= 0) {
            QVERIFY(QDir().mkpath(folder_));
            for (const QString& path : {settings_path, log_path}) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("{}\n");
                f.close();
                set_mode(path, old_file_mode);
            }
            set_mode(folder_, old_dir_mode);
        }
        const Umask umask_scope{mode_t(mask)};

        Settings s = load_settings();
        s["save_dir"] = "/somewhere";
        save_settings(s);
        QVERIFY(install_log_sink(log_path));
        qCWarning(lcApp) << "a line for the log";

        QCOMPARE(octal(mode_of(folder_)), octal(kPrivateDirMode));
        QCOMPARE(octal(mode_of(settings_path)), octal(kPrivateFileMode));
        QCOMPARE(octal(mode_of(log_path)), octal(kPrivateFileMode));
        QCOMPARE(get_string(load_settings(), "save_dir"), QStringLiteral("/somewhere"));
        QFile log(log_path);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("WARNING folvane: a line for the log"));
        // A second save replaces the file and keeps it private.
        save_settings(s);
        QCOMPARE(octal(mode_of(settings_path)), octal(kPrivateFileMode));
    }

    // The missing parents are made with the usual modes; only the application folder is private.
    void only_the_application_folder_is_tightened() {
        const Umask umask_scope(0022);
        const QString base = QDir::tempPath() + QStringLiteral("/fv-private-%1").arg(getpid());
        QDir(base).removeRecursively();
        const QString folder = base + QStringLiteral("/parent/Folvane");
        QVERIFY(ensure_private_dir(folder));
        QCOMPARE(octal(mode_of(base + QStringLiteral("/parent"))), octal(0755));
        QCOMPARE(octal(mode_of(folder)), octal(0700));
        QVERIFY(QDir(base).removeRecursively());
    }

    // A folder reached through a symbolic link is the user's own arrangement (a synced folder,
    // say): it is used, not changed.  A file in the way is no folder.
    void links_and_files_in_the_way() {
        const QString base = QDir::tempPath() + QStringLiteral("/fv-link-%1").arg(getpid());
        QDir(base).removeRecursively();
        QVERIFY(QDir().mkpath(base + QStringLiteral("/shared")));
        set_mode(base + QStringLiteral("/shared"), 0755);
        QVERIFY(QFile::link(base + QStringLiteral("/shared"), base + QStringLiteral("/Folvane")));
        QVERIFY(ensure_private_dir(base + QStringLiteral("/Folvane")));
        QCOMPARE(octal(mode_of(base + QStringLiteral("/shared"))), octal(0755));

        QFile blocker(base + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!ensure_private_dir(base + QStringLiteral("/file")));
        QVERIFY(QDir(base).removeRecursively());
    }

    // Someone else's file (root's log, say, from a run with sudo) keeps its mode: the program
    // cannot change it anyway and must not fail over it.
    void another_owners_file_is_left_alone() {
        if (geteuid() != 0)
            QSKIP("needs root to give a file to another owner");
        const QString path = QDir::tempPath() + QStringLiteral("/fv-owner-%1.log").arg(getpid());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        set_mode(path, 0644);
        QCOMPARE(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        const int fd = open_private_for_append(path);
        QVERIFY(fd >= 0);
        close(fd);
        QCOMPARE(octal(mode_of(path)), octal(0644));
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
