// The installation settings of the built-in service: the environment first, then folvane.ini.
#include "json_compare.h"
#include "settings/installation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace folvane;

class TestInstallation : public QObject {
    Q_OBJECT

private slots:
    void sources_data() {
        QTest::addColumn<QByteArray>("ini");  // empty: no file
        QTest::addColumn<QByteArray>("env_host");
        QTest::addColumn<QByteArray>("env_key");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("key");
        const QByteArray ini =
            "[builtin_service]\nhost=ini.example.org\nupload_key=ini-key-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n";
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << ""
                                 << "";
        QTest::newRow("ini only") << ini << QByteArray() << QByteArray() << "ini.example.org"
                                  << "ini-key-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        QTest::newRow("environment wins")
            << ini << QByteArray("env.example.org") << QByteArray("env-key") << "env.example.org"
            << "env-key";
        QTest::newRow("each value on its own")
            << ini << QByteArray("env.example.org") << QByteArray() << "env.example.org"
            << "ini-key-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        QTest::newRow("empty environment ignored") << ini << QByteArray("  ") << QByteArray() << "ini.example.org"
                                                   << "ini-key-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        QTest::newRow("other section ignored") << QByteArray("[other]\nhost=x\n") << QByteArray() << QByteArray() << ""
                                               << "";
    }
    void sources() {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, env_host);
        QFETCH(QByteArray, env_key);
        QFETCH(QString, host);
        QFETCH(QString, key);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("folvane.ini"));
        if (!ini.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        qputenv("FOLVANE_SERVICE_HOST", env_host);
        qputenv("FOLVANE_UPLOAD_KEY", env_key);
        const InstallationSettings got = read_installation_settings(path);
        QCOMPARE(got.service_host, host);
        QCOMPARE(got.upload_key, key);
    }

    void builtin_entry_follows_the_installation() {
        qputenv("FOLVANE_SERVICE_HOST", "svc.example.net");
        qputenv("FOLVANE_UPLOAD_KEY", "k");
        QVERIFY(builtin_service_configured());
        const ServerConfig s = builtin_server();
        JCOMPARE(s["upload_url"], "https://svc.example.net/files/upload");
        JCOMPARE(s["url_prefix"], "https://svc.example.net/files");
        JCOMPARE(s["headers"], nlohmann::ordered_json({{"X-Upload-Key", "k"}}));

        // No folvane.ini beside the test program: not configured.
        qunsetenv("FOLVANE_UPLOAD_KEY");
        QVERIFY(!QFile::exists(installation_file_path()));
        QVERIFY(!builtin_service_configured());
    }
};

QTEST_GUILESS_MAIN(TestInstallation)
#include "test_installation.moc"
