// The pure rules of the upload backends: file names, content types, URLs from prefixes, remote
// paths and S3 keys, reading server entries, and the failures that need no server.

#include "settings/installation.h"
#include "upload/http_reply.h"
#include "upload/server_configs.h"
#include "upload/upload_backends.h"
#include "upload/upload_paths.h"
#include "upload/upload_s3.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <thread>
#include <vector>

using namespace folvane;

class TestUploadRules : public QObject {
    Q_OBJECT

private slots:
    void file_name_shape() {
        const QRegularExpression shape(QStringLiteral("^fv_[a-z0-9]{10}\\.png$"));
        for (int i = 0; i < 200; ++i) {
            const QString name = make_filename();
            QVERIFY2(shape.match(name).hasMatch(), qPrintable(name));
            QCOMPARE(name.size(), 17);
        }
        QVERIFY(make_filename(QStringLiteral("jpg")).endsWith(QLatin1String(".jpg")));
        QCOMPARE(random_id(0), QString());
        QCOMPARE(random_id(25).size(), 25);
    }

    // Every one of the 36 characters turns up, and nothing else does (a fault such as a modulo of
    // the wrong size or an off-by-one alphabet shows here).
    void random_id_uses_whole_alphabet() {
        QHash<QChar, int> counts;
        for (int i = 0; i < 2000; ++i)
            for (QChar c : random_id())
                ++counts[c];
        QCOMPARE(counts.size(), 36);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            QVERIFY(it.key().isDigit() || (it.key() >= QLatin1Char('a') && it.key() <= QLatin1Char('z')));
            // 20000 draws / 36 = 555 on average; a uniform source stays well inside these bounds.
            QVERIFY2(it.value() > 400 && it.value() < 720, qPrintable(QString(it.key())));
        }
    }

    // Two uploads starting at once must not draw the same names.
    void random_id_from_many_threads() {
        std::vector<QStringList> names(4);
        std::vector<std::thread> threads;
        for (auto& list : names)
            threads.emplace_back([&list] {
                for (int i = 0; i < 500; ++i)
                    list << make_filename();
            });
        for (auto& t : threads)
            t.join();
        QSet<QString> all;
        for (const auto& list : names)
            for (const auto& name : list)
                all.insert(name);
        QCOMPARE(all.size(), 2000);
    }

    void content_type_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("type");
        QTest::newRow("png") << "png"
                             << "image/png";
        QTest::newRow("jpg") << "jpg"
                             << "image/jpeg";
        QTest::newRow("jpeg") << "jpeg"
                              << "image/jpeg";
        QTest::newRow("upper PNG is not png") << "PNG"
                                              << "image/jpeg";
        QTest::newRow("empty") << ""
                               << "image/jpeg";
    }
    void content_type() {
        QFETCH(QString, ext);
        QFETCH(QString, type);
        QCOMPARE(folvane::content_type(ext), type);
    }

    void url_from_prefix_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "https://cdn.example.com/shots"
                               << "https://cdn.example.com/shots/fv_a.png";
        QTest::newRow("one slash") << "https://cdn.example.com/shots/"
                                   << "https://cdn.example.com/shots/fv_a.png";
        QTest::newRow("many slashes") << "https://cdn.example.com///"
                                      << "https://cdn.example.com/fv_a.png";
        QTest::newRow("empty") << ""
                               << "/fv_a.png";
        QTest::newRow("only slashes") << "///"
                                      << "/fv_a.png";
    }
    void url_from_prefix() {
        QFETCH(QString, prefix);
        QFETCH(QString, url);
        QCOMPARE(folvane::url_from_prefix(prefix, QStringLiteral("fv_a.png")), url);
    }

    void sftp_target_data() {
        QTest::addColumn<QString>("remote_dir");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("path");
        QTest::newRow("absolute") << "/var/www/html"
                                  << "/var/www/html"
                                  << "/var/www/html/f.png";
        QTest::newRow("trailing slashes") << "/var/www//"
                                          << "/var/www"
                                          << "/var/www/f.png";
        QTest::newRow("empty is root") << ""
                                       << "/"
                                       << "/f.png";
        QTest::newRow("slash is root") << "/"
                                       << "/"
                                       << "/f.png";
        QTest::newRow("relative") << "uploads/"
                                  << "uploads"
                                  << "uploads/f.png";
    }
    void sftp_target() {
        QFETCH(QString, remote_dir);
        QFETCH(QString, directory);
        QFETCH(QString, path);
        const SftpTarget target = folvane::sftp_target(remote_dir, QStringLiteral("f.png"));
        QCOMPARE(target.directory, directory);
        QCOMPARE(target.path, path);
    }

    // libcurl sends one CWD with everything before the last "/" of the decoded path, so the
    // directory must arrive exactly as stored.
    void ftp_url_data() {
        QTest::addColumn<QString>("remote_dir");
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("root") << "/" << QByteArray("ftp://h:21/%2F/f.png");
        QTest::newRow("absolute") << "/pub/img" << QByteArray("ftp://h:21/%2Fpub%2Fimg/f.png");
        QTest::newRow("trailing slash kept") << "img/" << QByteArray("ftp://h:21/img%2F/f.png");
        QTest::newRow("empty: no CWD") << "" << QByteArray("ftp://h:21/f.png");
        QTest::newRow("space and hash") << "my dir#1" << QByteArray("ftp://h:21/my%20dir%231/f.png");
    }
    void ftp_url() {
        QFETCH(QString, remote_dir);
        QFETCH(QByteArray, url);
        QCOMPARE(folvane::ftp_url(QStringLiteral("h"), 21, remote_dir, QStringLiteral("f.png")), url);
    }

    void ftp_url_ipv6_host() {
        QCOMPARE(folvane::ftp_url(QStringLiteral("::1"), 2121, QString(), QStringLiteral("f.png")),
                 QByteArray("ftp://[::1]:2121/f.png"));
    }

    void s3_object_key_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("key");
        QTest::newRow("none") << ""
                              << "f.png";
        QTest::newRow("slashes around") << "/shots/"
                                        << "shots/f.png";
        QTest::newRow("nested") << "a/b"
                                << "a/b/f.png";
        QTest::newRow("only slashes") << "//"
                                      << "f.png";
    }
    void s3_object_key() {
        QFETCH(QString, prefix);
        QFETCH(QString, key);
        QCOMPARE(folvane::s3_object_key(prefix, QStringLiteral("f.png")), key);
    }

    void s3_encode_key_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("safe") << "a-Z_0.9~/x" << QByteArray("a-Z_0.9~/x");
        QTest::newRow("space") << "a b" << QByteArray("a%20b");
        QTest::newRow("plus") << "a+b" << QByteArray("a%2Bb");
        QTest::newRow("equals") << "a=b" << QByteArray("a%3Db");
        QTest::newRow("non-ASCII") << QString::fromUtf8("bild\u00e4") << QByteArray("bild%C3%A4");
        QTest::newRow("percent") << "100%" << QByteArray("100%25");
    }
    void s3_encode_key() {
        QFETCH(QString, key);
        QFETCH(QByteArray, encoded);
        QCOMPARE(folvane::s3_encode_key(key), encoded);
    }

    void s3_object_url() {
        QCOMPARE(folvane::s3_object_url(QStringLiteral("http://127.0.0.1:9000/"), QStringLiteral("b"),
                                        QStringLiteral("x y/f.png")),
                 QByteArray("http://127.0.0.1:9000/b/x%20y/f.png"));
        QCOMPARE(s3_default_endpoint(QStringLiteral("eu-west-1")),
                 QStringLiteral("https://s3.eu-west-1.amazonaws.com"));
    }

    void s3_client_fields() {
        ServerConfig config = {{"type", "s3"}, {"s3_key_id", "AK"}, {"s3_key_secret", "SK"}};
        auto client = build_s3_client(config);
        QCOMPARE(client->region, QStringLiteral("auto"));
        QCOMPARE(client->key_id, QByteArray("AK"));
        config["endpoint_url"] = "";
        config["region"] = "eu-central-1";
        QCOMPARE(build_s3_client(config)->endpoint, QStringLiteral("https://s3.eu-central-1.amazonaws.com"));
    }

    // What each backend works from, parsed from entries that set only what is required: every
    // other field takes its fallback, and the HTTP prefix counts only without a reply key.
    void parsed_configs_take_the_fallbacks() {
        const SftpConfig sftp = parse_sftp_config({{"host", "h"}, {"username", "u"}, {"password", "pw"}});
        QCOMPARE(sftp.port, 22);
        QCOMPARE(sftp.remote_dir, QStringLiteral("/var/www/html"));
        QCOMPARE(sftp.password, QStringLiteral("pw"));
        // A key login never reads the password, whatever it holds.
        QCOMPARE(parse_sftp_config({{"host", "h"}, {"username", "u"}, {"key_path", "/k"}, {"password", 5}}).key_path,
                 QStringLiteral("/k"));

        const FtpConfig ftp = parse_ftp_config({{"host", "h"}});
        QCOMPARE(ftp.port, 21);
        QCOMPARE(ftp.remote_dir, QStringLiteral("/"));
        QCOMPARE(ftp.use_tls, false);
        QCOMPARE(ftp.username, QString());

        const S3Config s3 = parse_s3_config({{"s3_key_id", "AK"}, {"s3_key_secret", "SK"}, {"bucket", "b"}});
        QCOMPARE(s3.region, QStringLiteral("auto"));
        QCOMPARE(s3.endpoint_url, QString());

        const HttpConfig http = parse_http_config(
            {{"upload_url", "https://h/u"}, {"url_prefix", "https://p"}, {"headers", {{"B", "2"}, {"A", "1"}}}});
        QCOMPARE(http.field_name, QStringLiteral("file"));
        QCOMPARE(http.url_prefix, QStringLiteral("https://p"));
        QCOMPARE(http.headers.size(), size_t(2));
        QCOMPARE(http.headers[0].first, QByteArray("B"));  // the entry's order
        QCOMPARE(parse_http_config({{"upload_url", "u"}, {"response_url_key", "k"}, {"url_prefix", 5}}).url_prefix,
                 QString());
    }

    // Failures found before any connection: the texts the user sees.  Nothing listens on port 1,
    // and none of these cases may get as far as trying.  Every required field of every type,
    // missing, null, empty and blank, is named together with the server.
    void failures_without_network_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        struct Type {
            const char* type;
            QByteArray complete;  // every required field set; port 1 where a connection could start
            QList<std::pair<const char*, const char*>> required;  // field, its words in the text
        };
        const QList<Type> types = {
            {"sftp", "{'host':'127.0.0.1','port':1,'username':'u'}", {{"host", "host"}, {"username", "username"}}},
            {"ftp", "{'host':'127.0.0.1','port':1}", {{"host", "host"}}},
            {"s3",
             "{'s3_key_id':'x','s3_key_secret':'y','bucket':'b','endpoint_url':'http://127.0.0.1:1'}",
             {{"s3_key_id", "key ID"}, {"s3_key_secret", "key secret"}, {"bucket", "bucket"}}},
            {"http", "{'upload_url':'http://127.0.0.1:1/up'}", {{"upload_url", "upload URL"}}},
        };
        for (const Type& t : types) {
            for (const auto& [key, words] : t.required) {
                for (const char* value : {"missing", "null", "''", "'  '"}) {
                    ServerConfig entry = ServerConfig::parse(QByteArray(t.complete).replace('\'', '"').toStdString());
                    entry["name"] = "Backup";
                    entry["type"] = t.type;
                    if (QByteArray(value) == "missing")
                        entry.erase(key);
                    else
                        entry[key] = ServerConfig::parse(QByteArray(value).replace('\'', '"').toStdString());
                    QTest::addRow("%s %s %s", t.type, key, value)
                        << QByteArray::fromStdString(entry.dump())
                        << QStringLiteral("The server 'Backup' has no %1 set").arg(QLatin1String(words));
                }
            }
        }
        QTest::newRow("a number where text belongs")
            << QByteArray("{'name':'Backup','type':'sftp','host':5,'username':'u'}")
            << "The server 'Backup': its host must be a text value";
        QTest::newRow("server without a name") << QByteArray("{'type':'ftp'}") << "The server has no host set";
        QTest::newRow("server with a blank name")
            << QByteArray("{'type':'ftp','name':' '}") << "The server has no host set";
        QTest::newRow("no type is no guess")
            << QByteArray("{'name':'Backup','host':'127.0.0.1','port':1,'username':'u'}")
            << "The server 'Backup' has no type set (sftp, ftp, s3 or http)";
        QTest::newRow("null type") << QByteArray("{'name':'Backup','type':null}")
                                   << "The server 'Backup' has no type set (sftp, ftp, s3 or http)";
        QTest::newRow("empty type") << QByteArray("{'name':'Backup','type':''}")
                                    << "The server 'Backup' has no type set (sftp, ftp, s3 or http)";
        QTest::newRow("unknown type") << QByteArray("{'name':'Backup','type':'webdav','host':'x'}")
                                      << "The server 'Backup' has an unknown type: webdav";
        QTest::newRow("type in capitals")
            << QByteArray("{'name':'Backup','type':'SFTP'}") << "The server 'Backup' has an unknown type: SFTP";
        QTest::newRow("type a number") << QByteArray("{'name':'Backup','type':3}")
                                       << "The server 'Backup' has an unknown type: 3";
        QTest::newRow("sftp port not a number")
            << QByteArray("{'type':'sftp','host':'127.0.0.1','username':'u','port':'22a'}")
            << "Port is not a whole number: '22a'";
        QTest::newRow("ftp port fraction")
            << QByteArray("{'type':'ftp','host':'127.0.0.1','port':21.5}") << "Port is not a whole number: '21.5'";
        QTest::newRow("ftp use_tls as text")
            << QByteArray("{'type':'ftp','host':'127.0.0.1','use_tls':'false'}") << "'use_tls' must be true or false";
        QTest::newRow("ftp use_tls as number")
            << QByteArray("{'type':'ftp','host':'127.0.0.1','use_tls':1}") << "'use_tls' must be true or false";
    }
    void failures_without_network() {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        // The table writes JSON with single quotes to keep it readable.
        const UploadResult result =
            upload(ServerConfig::parse(json.replace('\'', '"').toStdString()), QByteArray("png bytes"));
        QCOMPARE(result.success, false);
        QCOMPARE(result.error, error);
        QCOMPARE(result.url, QString());
        QVERIFY(result.elapsed_ms >= 0);
    }

    // The HTTP backend's reading of a reply: status classes, the JSON answer, redirects, size cap.
    // `url` "" with `error_part` set means failure; %1 in `url` is the file name.
    void http_reply_outcome_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error_part");
        const QByteArray json =
            R"({"url": "https://f.test/a.png", "n": 7, "b": true, "o": {"x": 1}, "a": [1], "z": null})";
        QTest::newRow("string") << 200 << QByteArray() << json << "url" << true << "https://f.test/a.png"
                                << "";
        QTest::newRow("number") << 201 << QByteArray() << json << "n" << true << "7"
                                << "";
        QTest::newRow("boolean") << 200 << QByteArray() << json << "b" << true << "true"
                                 << "";
        // No usable URL under the key is a failure that names the key and shows the start of
        // the reply, so the user can see which key the server does use.
        QTest::newRow("null")
            << 200 << QByteArray() << json << "z" << false << ""
            << "The server's reply has no URL under 'z'; it began: {\"url\": \"https://f.test/a.png\"";
        QTest::newRow("missing key") << 200 << QByteArray() << json << "nope" << false << ""
                                     << "The server's reply has no 'nope' key; it began: {\"url\":";
        QTest::newRow("empty text") << 200 << QByteArray() << QByteArray(R"({"url": ""})") << "url" << false << ""
                                    << "no URL under 'url'; it began: {\"url\": \"\"}";
        QTest::newRow("blank text") << 200 << QByteArray() << QByteArray(R"({"url": " "})") << "url" << false << ""
                                    << "no URL under 'url'";
        QTest::newRow("line break") << 200 << QByteArray() << QByteArray("{\"url\": \"https://f.test/a\\nok\"}")
                                    << "url" << false << ""
                                    << "a URL with a line break or another control character under 'url'; it began: "
                                       "{\"url\": \"https://f.test/a\\nok\"}";
        QTest::newRow("tab") << 200 << QByteArray() << QByteArray("{\"url\": \"a\\tb\"}") << "url" << false << ""
                             << "control character under 'url'; it began: {\"url\": \"a\\tb\"}";
        QTest::newRow("line separator") << 200 << QByteArray() << QByteArray("{\"url\": \"a\u2028b\"}") << "url"
                                        << false << ""
                                        << "control character under 'url'";
        QTest::newRow("long reply cut short")
            << 200 << QByteArray() << "{\"other\": \"" + QByteArray(5000, 'x') + "\"}"
            << "url" << false << ""
            << "it began: {\"other\": \"" + QString(kReplyShownChars - 11, QLatin1Char('x')) + "...";
        QTest::newRow("object under key") << 200 << QByteArray() << json << "o" << false << ""
                                          << "no text under 'o'";
        QTest::newRow("array under key") << 200 << QByteArray() << json << "a" << false << ""
                                         << "no text under 'a'";
        QTest::newRow("trailing garbage") << 200 << QByteArray() << json + "x"
                                          << "url" << false << ""
                                          << "not valid JSON";
        QTest::newRow("invalid UTF-8") << 200 << QByteArray() << QByteArray("{\"url\": \"\xff\"}") << "url" << false
                                       << ""
                                       << "not valid JSON";
        QTest::newRow("no key: prefix") << 204 << QByteArray() << QByteArray("<html>") << "" << true
                                        << "https://img.test/%1"
                                        << "";
        QTest::newRow("redirect with location")
            << 302 << QByteArray("Content-Length: 0\r\nlocation:  https://x.test/up \r\n") << QByteArray() << ""
            << false << ""
            << "redirect (HTTP 302) to https://x.test/up; uploads do not follow";
        QTest::newRow("redirect, control bytes")
            << 308 << QByteArray("Location: /a\x01\x7f\r\n") << QByteArray() << "" << false << ""
            << "to /a??;";
        QTest::newRow("304 without location") << 304 << QByteArray() << QByteArray() << "" << false << ""
                                              << "redirect (HTTP 304);";
        QTest::newRow("404") << 404 << QByteArray() << json << "url" << false << ""
                             << "HTTP status 404";
        QTest::newRow("599") << 599 << QByteArray() << QByteArray() << "" << false << ""
                             << "HTTP status 599";
        QTest::newRow("interim 100") << 100 << QByteArray() << QByteArray() << "" << false << ""
                                     << "no valid HTTP status (100)";
        QTest::newRow("no status") << 0 << QByteArray() << QByteArray() << "" << false << ""
                                   << "no valid HTTP status (0)";
        QTest::newRow("600") << 600 << QByteArray() << json << "url" << false << ""
                             << "no valid HTTP status (600)";
        QTest::newRow("body over 1 MiB") << 200 << QByteArray() << QByteArray(kMaxReplyBytes + 1, ' ') << "" << false
                                         << ""
                                         << "too large (more than 1 MiB)";
        QTest::newRow("body of 1 MiB") << 200 << QByteArray() << QByteArray(kMaxReplyBytes, ' ') << "" << true
                                       << "https://img.test/%1"
                                       << "";
    }
    void http_reply_outcome() {
        QFETCH(int, status);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(bool, success);
        QFETCH(QString, url);
        QFETCH(QString, error_part);
        const QString filename = QStringLiteral("fv_0123456789.png");
        const HttpReplyOutcome outcome =
            folvane::http_reply_outcome(status, headers, body, key, QStringLiteral("https://img.test//"), filename);
        QCOMPARE(outcome.success, success);
        QCOMPARE(outcome.url, url.contains(QLatin1String("%1")) ? url.arg(filename) : url);
        if (success)
            QCOMPARE(outcome.error, QString());
        else
            QVERIFY2(outcome.error.contains(error_part), qPrintable(outcome.error));
    }

    // A reply without the URL is quoted, but never what the request carried in its headers: a
    // server may echo them, whole, word by word, or escaped as JSON writes them.
    void reply_quoted_without_secrets_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole value") << QByteArray(R"({"seen": "Bearer t0k3n/x==", "n": 1})")
                                     << R"({"seen": "***", "n": 1})";
        QTest::newRow("token alone") << QByteArray(R"({"error": "bad token t0k3n/x=="})")
                                     << R"({"error": "bad token ***"})";
        QTest::newRow("escaped slash") << QByteArray("{\"seen\": \"t0k3n\\/x==\"}") << R"({"seen": "***"})";
        QTest::newRow("quote escaped") << QByteArray("{\"key\": \"k\\\"ey-42\"}") << R"({"key": "***"})";
        QTest::newRow("any word of four or more") << QByteArray(R"({"e": "Bearer"})") << R"({"e": "***"})";
        // Cut first, the quote would end in "t0k3n/"; masked first, it ends after the mask.
        QTest::newRow("secret across the cut")
            << "{\"pad\": \"" + QByteArray(kReplyShownChars - 27, 'p') + "\", \"seen\": \"t0k3n/x==\"}"
            << "{\"pad\": \"" + QString(kReplyShownChars - 27, QLatin1Char('p')) + "\", \"seen\": \"***\"}";
    }
    void reply_quoted_without_secrets() {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        const QList<QByteArray> secrets = {"Bearer t0k3n/x==", "k\"ey-42", ""};
        const HttpReplyOutcome outcome = folvane::http_reply_outcome(200, {}, body, QStringLiteral("url"), {},
                                                                     QStringLiteral("fv_0123456789.png"), secrets);
        QCOMPARE(outcome.success, false);
        QCOMPARE(outcome.error, QStringLiteral("The server's reply has no 'url' key; it began: ") + shown);
        for (const QByteArray& word : {QByteArray("t0k3n"), QByteArray("ey-42")})
            QVERIFY2(!outcome.error.contains(QString::fromLatin1(word)), qPrintable(outcome.error));
    }

    // The built-in service while the installation lacks its host or upload key: a sentence that
    // says so, not the transport's complaint about "https:///files/upload".  An entry the user
    // pointed at another address is uploaded as it is.
    void builtin_service_not_set_up_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("upload_url");  // empty: the built-in entry as the store builds it
        QTest::addColumn<QString>("error_part");
        QTest::newRow("no host") << QByteArray() << QByteArray("k3y") << ""
                                 << "folvane.ini gives no service host";
        QTest::newRow("nothing") << QByteArray() << QByteArray() << ""
                                 << "folvane.ini gives no service host";
        QTest::newRow("no key") << QByteArray("uploads.invalid") << QByteArray() << ""
                                << "folvane.ini gives no upload key";
        QTest::newRow("pointed elsewhere") << QByteArray() << QByteArray() << "http://127.0.0.1:1/files/upload"
                                           << "onnect";
    }
    void builtin_service_not_set_up() {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, key);
        QFETCH(QString, upload_url);
        QFETCH(QString, error_part);
        qputenv("FOLVANE_SERVICE_HOST", host);
        qputenv("FOLVANE_UPLOAD_KEY", key);
        ServerConfig entry = builtin_server();
        if (!upload_url.isEmpty())
            entry["upload_url"] = upload_url.toStdString();
        const UploadResult result = upload(entry, QByteArray("png bytes"));
        qunsetenv("FOLVANE_SERVICE_HOST");
        qunsetenv("FOLVANE_UPLOAD_KEY");
        QCOMPARE(result.success, false);
        QVERIFY2(result.error.contains(error_part), qPrintable(result.error));
        QCOMPARE(result.error.contains(QLatin1String("Folvane Cloud is not set up")), upload_url.isEmpty());
    }

    void unknown_type_is_not_timed() {
        for (const ServerConfig& entry : {ServerConfig{{"type", "webdav"}}, ServerConfig{{"host", "127.0.0.1"}}}) {
            const UploadResult result = upload(entry, QByteArray());
            QCOMPARE(result.success, false);
            QCOMPARE(result.elapsed_ms, 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestUploadRules)
#include "test_upload_rules.moc"
