// A session bus that accepts the connection and never answers (a hung keyring daemon, a prompt
// that nobody answers): every credential store call gives up after its time-out, saves with
// secrets fail, loads finish with empty secrets.  Nothing waits forever.
#include "common/system_faults.h"
#include "json_compare.h"
#include "settings/credential_store.h"
#include "settings/settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstring>

#include <unistd.h>

using namespace folvane;
using json = nlohmann::ordered_json;

namespace {

constexpr int kTimeoutMs = 1000;

}  // namespace

class TestCredentialStoreTimeout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("FOLVANE_SERVICE_HOST", "uploads.test.invalid");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
        set_credential_store(std::make_unique<KeychainCredentialStore>(QStringLiteral("Folvane"), kTimeoutMs));
    }

    void calls_give_up_after_the_timeout() {
        KeychainCredentialStore store(QStringLiteral("Folvane"), kTimeoutMs);
        try {
            store.write("abcd0123/password", "timeout-pass");
            QFAIL("a write to a silent bus succeeded");
        } catch (const CredentialStoreError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("no answer"), e.what());
        }
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, store.read("abcd0123/password"));
    }

    void settings_finish_without_the_store() {
        QFile f(settings_path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"upload_servers": [{"id": "abcd0123", "type": "ftp", "password": ""},)"
                R"( {"id": "abcd0124", "type": "ftp", "password": ""}], "jpeg_quality": 61})");
        f.close();
        const QByteArray before = [] {
            QFile g(settings_path());
            return g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray();
        }();

        QElapsedTimer timer;
        timer.start();
        Settings s = load_settings();
        JCOMPARE(s["jpeg_quality"], 61);
        JCOMPARE(s["upload_servers"][1]["password"], "");
        // One time-out for the whole load, not one per secret.
        QVERIFY2(timer.elapsed() < 2 * kTimeoutMs + 1000, qPrintable(QString::number(timer.elapsed())));

        s["upload_servers"][1]["password"] = "timeout-pass";
        QVERIFY_THROWS_EXCEPTION(SettingsError, save_settings(s));
        QFile g(settings_path());
        QVERIFY(g.open(QIODevice::ReadOnly));
        QCOMPARE(g.readAll(), before);
    }
};

int main(int argc, char** argv) {
    const QByteArray path = test::silent_bus_path();
    const int silent_bus = test::start_silent_bus(path);
    if (silent_bus < 0) {
        fprintf(stderr, "could not create the silent bus socket %s\n", path.constData());
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
    QCoreApplication app(argc, argv);
    TestCredentialStoreTimeout test;
    const int status = QTest::qExec(&test, argc, argv);
    ::close(silent_bus);
    ::unlink(path.constData());
    // Jobs that never finished still hold D-Bus threads; leave without waiting for them.
    _exit(status);
}

#include "test_credential_store_timeout.moc"
