// The editor window's commands when the world misbehaves:
// - a save onto a full disk fails visibly and leaves the file that was there whole.  The full disk
//   is a tiny tmpfs filled to the last byte inside a private mount namespace of this test (the
//   tests run as root, so permission bits would not stop a write); without the rights for that
//   those cases skip and say why;
// - the window is closed while a command waits for the credential store (a session bus that
//   accepts the connection and never answers, as a hung keyring does): the command must not go on
//   with a deleted window, and the window still goes once the command is done.
#include "canvas/canvas.h"
#include "common/system_faults.h"
#include "editor/editor_window.h"
#include "editor/notification.h"
#include "settings/credential_store.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace folvane;

namespace {

constexpr int kKeyringTimeoutMs = 1500;

QString g_namespace_error;
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_settings(const nlohmann::ordered_json& values) {
    QFile f(settings_path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(values.dump(2)));
}

// Noise does not compress: its PNG is about as large as its pixels.
QPixmap noise_image(int side) {
    QImage img(side, side, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            img.setPixel(x, y, rng->generate() | 0xff000000u);
    return QPixmap::fromImage(img);
}

bool fill_up(const QString& path) {
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    while (filler.write("x", 1) == 1) {
    }
    return true;
}

void flush_deletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

struct Box {
    QString title;
    QString text;
};

// Answers what opens modally while a command runs: the save dialog gets `path` typed and is
// accepted, a question to replace a file is answered yes, other boxes are recorded and closed.
class ModalAnswers : public QObject {
public:
    explicit ModalAnswers(QString path = {}) : path_(std::move(path)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal->property("answered").toBool())
                return;
            modal->setProperty("answered", true);
            seen << QString::fromLatin1(modal->metaObject()->className());
            if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
                if (path_.isEmpty()) {
                    chooser->reject();
                    return;
                }
                chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path_);
                // Queued: accepting may ask whether to replace the file, in a box of its own that
                // this timer must be free to answer.
                QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back({box->windowTitle(), box->text()});
                QAbstractButton* yes = box->button(QMessageBox::Yes);
                QMetaObject::invokeMethod(
                    box, [box, yes] { yes ? yes->click() : box->accept(); }, Qt::QueuedConnection);
            } else {
                QMetaObject::invokeMethod(modal, "close", Qt::QueuedConnection);
            }
        });
        timer_.start(30);
    }
    QStringList seen;
    std::vector<Box> boxes;

private:
    QString path_;
    QTimer timer_;
};

}  // namespace

class TestEditorFaults : public QObject {
    Q_OBJECT
    QString folder_;
    bool mounted_ = false;

private slots:
    void initTestCase() {
        qputenv("FOLVANE_SERVICE_HOST", "uploads.test.invalid");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
        folder_ = QDir(QString::fromLocal8Bit(qgetenv("FOLVANE_TEST_TMP"))).filePath(QStringLiteral("shots"));
        QVERIFY(QDir().mkpath(folder_));
    }

    void cleanup() {
        QList<QPointer<QWidget>> doomed;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ToastNotification*>(w) || qobject_cast<EditorWindow*>(w))
                doomed << w;
        for (const auto& w : doomed)
            delete w.data();
        if (mounted_)
            umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
        mounted_ = false;
        QFile::remove(settings_path());
        set_credential_store(nullptr);
    }

    // ---- save onto a full disk -------------------------------------------------------------

    void failed_save_is_shown_and_keeps_the_old_file_data() {
        QTest::addColumn<bool>("old_file");
        QTest::addColumn<int>("side");
        QTest::newRow("large image over an existing file") << true << 200;
        QTest::newRow("small image, new file") << false << 8;
    }
    void failed_save_is_shown_and_keeps_the_old_file() {
        QFETCH(bool, old_file);
        QFETCH(int, side);
        if (!g_namespace_error.isEmpty())
            QSKIP(qPrintable(
                QStringLiteral("no private mount namespace to fake a full disk in (%1)").arg(g_namespace_error)));
        set_credential_store(std::make_unique<MemoryCredentialStore>());
        if (mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
            QFAIL(qPrintable(QStringLiteral("mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
        mounted_ = true;
        write_settings({{"save_dir", folder_.toStdString()}});

        const QString target = QDir(folder_).filePath(QStringLiteral("shot.png"));
        QByteArray before;
        if (old_file) {
            QVERIFY(noise_image(16).save(target, "PNG"));
            before = read_file(target);
            QVERIFY(!before.isEmpty());
        }
        QVERIFY(fill_up(QDir(folder_).filePath(QStringLiteral("filler"))));
        const QStringList entries = QDir(folder_).entryList(QDir::Files | QDir::Hidden);

        auto* w = new EditorWindow(noise_image(side));
        w->show();
        ModalAnswers answers(target);
        w->save();

        // The image is encoded and written off the GUI thread: the box comes with the result.
        Box failure;
        const auto failure_shown = [&] {
            for (const Box& box : answers.boxes)
                if (box.title == QLatin1String("Not Saved"))
                    failure = box;
            return !failure.text.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(failure_shown(), 20000);
        QVERIFY2(!failure.text.isEmpty(), qPrintable(answers.seen.join(", ")));
        QVERIFY2(failure.text.contains(target), qPrintable(failure.text));
        QVERIFY2(failure.text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(failure.text));
        QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden), entries);  // no leftovers
        QCOMPARE(read_file(target), before);
        QVERIFY(w->isVisible());
    }

    // ---- closed while waiting for the keyring ----------------------------------------------

    // No command waits for the keyring: the upload job reads the secrets in the background (the
    // close drops it); Save's file dialog and the settings dialogs open at once.
    void closed_while_a_command_waits_for_the_keyring_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("upload") << "upload" << QStringList();
        QTest::newRow("save") << "save" << QStringList{QStringLiteral("QFileDialog")};
        QTest::newRow("upload settings") << "settings" << QStringList{QStringLiteral("folvane::UploadConfigDialog")};
        QTest::newRow("preferences") << "preferences" << QStringList{QStringLiteral("folvane::PreferencesDialog")};
    }
    void closed_while_a_command_waits_for_the_keyring() {
        QFETCH(QString, command);
        QFETCH(QStringList, opened);
        set_credential_store(std::make_unique<KeychainCredentialStore>(QStringLiteral("Folvane"), kKeyringTimeoutMs));
        // A secret to fill in: every load asks the (silent) store.
        write_settings({{"upload_servers",
                         {{{"id", "local01"},
                           {"name", "Local"},
                           {"type", "http"},
                           {"upload_url", "http://127.0.0.1:9/upload"},
                           {"password", ""}}}},
                        {"active_server_id", "local01"},
                        {"save_dir", folder_.toStdString()}});

        QPointer<EditorWindow> w = new EditorWindow(noise_image(8));
        w->show();
        bool running = true;
        bool destroyed_while_running = false;
        connect(w, &QObject::destroyed, this, [&] { destroyed_while_running = running; });
        QTimer::singleShot(200, this, [w] {
            if (w)
                w->close();
        });
        ModalAnswers answers;  // nothing should open; never hang if something does
        if (command == QLatin1String("upload"))
            w->upload();
        else if (command == QLatin1String("save"))
            w->save();
        else if (command == QLatin1String("settings"))
            w->open_settings();
        else
            w->open_preferences();
        running = false;

        QVERIFY2(!destroyed_while_running, "the window was deleted while its command was running");
        QTRY_VERIFY_WITH_TIMEOUT((flush_deletions(), w.isNull()), 5000);  // the close still deletes it
        QCOMPARE(answers.seen, opened);
        for (QWidget* t : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<ToastNotification*>(t) || !t->isVisible());
    }

    // Closing the window while its file dialog or a settings dialog is open (the keyring silent,
    // so Upload Settings still shows its secrets loading) takes the dialog with it; asking for
    // the same dialog again before brings the open one forward instead of a second one.
    void closed_while_its_dialog_is_open_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("save") << "save"
                              << "QFileDialog";
        QTest::newRow("upload settings") << "settings"
                                         << "folvane::UploadConfigDialog";
        QTest::newRow("preferences") << "preferences"
                                     << "folvane::PreferencesDialog";
    }
    void closed_while_its_dialog_is_open() {
        QFETCH(QString, command);
        QFETCH(QString, dialog);
        set_credential_store(std::make_unique<KeychainCredentialStore>(QStringLiteral("Folvane"), kKeyringTimeoutMs));
        write_settings(
            {{"upload_servers",
              {{{"id", "local01"}, {"name", "Local"}, {"type", "sftp"}, {"host", "127.0.0.1"}, {"password", ""}}}},
             {"active_server_id", "local01"},
             {"save_dir", folder_.toStdString()}});
        QPointer<EditorWindow> w = new EditorWindow(noise_image(8));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const auto run = [&] {
            if (command == QLatin1String("save"))
                w->save();
            else if (command == QLatin1String("settings"))
                w->open_settings();
            else
                w->open_preferences();
        };
        run();  // returns with the dialog open
        QPointer<QWidget> open = QApplication::activeModalWidget();
        QVERIFY(open);
        QCOMPARE(QString::fromLatin1(open->metaObject()->className()), dialog);
        QVERIFY(open->isVisible());
        QCOMPARE(open->parentWidget(), w.data());
        run();
        QCOMPARE(QApplication::activeModalWidget(), open.data());
        int same_kind = 0;
        for (QWidget* child : w->findChildren<QWidget*>())
            same_kind += child->isWindow() && QString::fromLatin1(child->metaObject()->className()) == dialog;
        QCOMPARE(same_kind, 1);

        w->close();
        QTRY_VERIFY_WITH_TIMEOUT((flush_deletions(), w.isNull()), 5000);
        QVERIFY(open.isNull());
        QVERIFY(!QApplication::activeModalWidget());
    }
};

int main(int argc, char** argv) {
    // Before any thread exists, so the namespace is the whole process's.
    g_namespace_error = test::enter_private_mount_namespace();
    const QByteArray path = test::silent_bus_path();
    const int silent_bus = test::start_silent_bus(path);
    if (silent_bus < 0) {
        fprintf(stderr, "could not create the silent bus socket %s\n", path.constData());
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
    QApplication app(argc, argv);
    TestEditorFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int status = QTest::qExec(&test, argc, argv);
    ::close(silent_bus);
    ::unlink(path.constData());
    // Keychain jobs that never finished still hold D-Bus threads; leave without waiting for them.
    _exit(status);
}

#include "test_editor_faults.moc"
