// The upload job's outcomes, one table: each row starts one job against the in-process HTTP
// server and a real Secret Service (gnome-keyring in the test's own D-Bus session), or a store
// that refuses or answers slowly, and checks the one result, what the server received and the
// recent uploads.  The server runs on the GUI thread's event loop, so a job that blocked that
// thread (a nested loop, a wait for the keyring) could never finish.
#include "../upload/local_http_server.h"
#include "settings/credential_store.h"
#include "settings/installation.h"
#include "settings/recent_uploads.h"
#include "share/upload_job.h"

#include <QImage>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

using namespace folvane;
using namespace folvane::test;

namespace {

constexpr char kSecret[] = "Bearer job-secret-5Qx";
constexpr char kServerId[] = "job00001";

// How the job's server entry is made for a row.
enum class Entry { Http, NoType, Builtin, NothingListens };
// How the credential store behaves for a row.
enum class Store { Keyring, Refusing, Slow };
// What the server does with the request.
enum class Reply { Url, Status500, EmptyUrl, None };

QImage test_image() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 90));
    return image;
}

// An address where nothing listens: a port taken and given back at once.
QString closed_url() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/upload").arg(port);
}

// An entry as load_settings(SecretReading::Later) gives it: the header's value "" and kept in
// the store.
ServerConfig entry_for(Entry entry, const LocalHttpServer& server) {
    if (entry == Entry::Builtin)
        return builtin_server();
    ServerConfig config = {{"id", kServerId},
                           {"name", "Job Test"},
                           {"type", "http"},
                           {"upload_url", server.upload_url().toStdString()},
                           {"field_name", "file"},
                           {"headers", {{"Authorization", ""}}},
                           {"response_url_key", "url"},
                           {"url_prefix", ""}};
    if (entry == Entry::NoType)
        config.erase("type");
    if (entry == Entry::NothingListens)
        config["upload_url"] = closed_url().toStdString();
    return config;
}

}  // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(Reply)

class TestUploadJob : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        for (const char* proxy : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(proxy);
        qunsetenv("FOLVANE_SERVICE_HOST");
        qunsetenv("FOLVANE_UPLOAD_KEY");
        KeychainCredentialStore().write(std::string(kServerId) + "/headers/Authorization", kSecret);
    }

    void cleanupTestCase() { KeychainCredentialStore().remove(std::string(kServerId) + "/headers/Authorization"); }

    void cleanup() { set_credential_store(nullptr); }

    void outcomes_data() {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<Store>("store");
        QTest::addColumn<bool>("image_made");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("close_mid_job");
        // "" for a success; else a part of the error text.
        QTest::addColumn<QString>("error");

        QTest::newRow("success, secret from the keyring")
            << Entry::Http << Store::Keyring << true << Reply::Url << false << "";
        QTest::newRow("keyring slow: the upload waits for it")
            << Entry::Http << Store::Slow << true << Reply::Url << false << "";
        QTest::newRow("server answers 500")
            << Entry::Http << Store::Keyring << true << Reply::Status500 << false << "500";
        QTest::newRow("reply without a URL")
            << Entry::Http << Store::Keyring << true << Reply::EmptyUrl << false << "has no URL";
        QTest::newRow("nothing listens") << Entry::NothingListens << Store::Keyring << true << Reply::None << false
                                         << "127.0.0.1";
        QTest::newRow("entry without a type")
            << Entry::NoType << Store::Keyring << true << Reply::None << false << "has no type set";
        QTest::newRow("built-in service not set up")
            << Entry::Builtin << Store::Keyring << true << Reply::None << false << "not set up";
        QTest::newRow("image cannot be made")
            << Entry::Http << Store::Keyring << false << Reply::None << false << "could not be encoded";
        QTest::newRow("keyring refuses: nothing is sent")
            << Entry::Http << Store::Refusing << true << Reply::None << false << "credential store";
        QTest::newRow("window closed mid-job: no result")
            << Entry::Http << Store::Keyring << true << Reply::Url << true << "";
    }
    void outcomes() {
        QFETCH(Entry, entry);
        QFETCH(Store, store);
        QFETCH(bool, image_made);
        QFETCH(Reply, reply);
        QFETCH(bool, close_mid_job);
        QFETCH(QString, error);

        if (store != Store::Keyring) {
            auto memory = std::make_unique<MemoryCredentialStore>();
            memory->items[std::string(kServerId) + "/headers/Authorization"] = kSecret;
            memory->available = store != Store::Refusing;
            memory->read_delay_ms = store == Store::Slow ? 1500 : 0;
            set_credential_store(std::move(memory));
        }
        LocalHttpServer server;
        QVERIFY(server.listen());
        const QList<RecentUpload> recent_before = load_recent_uploads();

        auto window = std::make_unique<QObject>();
        const QImage image = image_made ? test_image() : QImage();
        auto* job = UploadJob::for_image(
            entry_for(entry, server), [image] { return image; }, window.get());
        std::optional<UploadJobResult> result;
        int results = 0;
        connect(job, &UploadJob::finished, this, [&](const UploadJobResult& r) {
            result = r;
            ++results;
        });
        job->start();
        QVERIFY(!result);  // never before start() returned

        const QString url = QStringLiteral("https://files.test/job.png");
        if (reply != Reply::None) {
            QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);
            // The secret read from the store went out as the header, and only there.
            QVERIFY(server.requests().first().head.contains(QByteArray("Authorization: ") + kSecret));
            if (close_mid_job)
                window.reset();
            if (reply == Reply::Url)
                server.reply_url(0, url);
            else if (reply == Reply::EmptyUrl)
                server.reply_url(0, QString());
            else
                server.reply_status(0, 500);
        }
        if (close_mid_job) {
            // The answer reaches the client, and nothing comes back from the job that is gone.
            QTRY_VERIFY_WITH_TIMEOUT(server.requests().first().answered, 5000);
            QTest::qWait(1000);
            QVERIFY(!result);
            QCOMPARE(load_recent_uploads().size(), recent_before.size());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
        QTest::qWait(100);
        QCOMPARE(results, 1);
        if (error.isEmpty()) {
            QVERIFY2(result->success, qPrintable(result->error));
            QCOMPARE(result->url, url);
            QVERIFY(result->error.isEmpty());
            const QList<RecentUpload> recent = load_recent_uploads();
            QVERIFY(!recent.isEmpty());
            QCOMPARE(recent.first().url, url);
            QCOMPARE(recent.first().server, QStringLiteral("Job Test"));
        } else {
            QVERIFY(!result->success);
            QVERIFY(result->url.isEmpty());
            QVERIFY2(result->error.contains(error), qPrintable(result->error));
            QVERIFY(!result->error.contains(QLatin1String(kSecret)));
            QCOMPARE(load_recent_uploads().size(), recent_before.size());
        }
        if (reply == Reply::None)
            QCOMPARE(server.requests().size(), 0);
    }
};

QTEST_MAIN(TestUploadJob)
#include "test_upload_job.moc"
