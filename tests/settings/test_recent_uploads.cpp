// The recent uploads file: what it reads back, what it skips or refuses as corrupt (with one log
// line per reading), what it never records, the cap, and its mode on disk.
#include "base/paths.h"
#include "base/usable_text.h"
#include "settings/recent_uploads.h"

#include <QFile>
#include <QtTest>

#include <sys/stat.h>

using folvane::RecentUpload;

namespace {

RecentUpload entry(int i) {
    return {QStringLiteral("https://files.test/fv_%1.png").arg(i),
            QDateTime(QDate(2026, 12, 15), QTime(13, i % 60, 7), Qt::UTC), QStringLiteral("Server %1").arg(i)};
}

QList<RecentUpload> entries(int count) {
    QList<RecentUpload> list;
    for (int i = 0; i < count; ++i)
        list.append(entry(i));
    return list;
}

int warnings_seen = 0;
void count_warnings(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtWarningMsg)
        ++warnings_seen;
}

}  // namespace

class TestRecentUploads : public QObject {
    Q_OBJECT

private slots:
    void round_trip_and_cap_data() {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("read");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("ten") << 10 << 10;
        QTest::newRow("eleven keeps the newest ten") << 11 << 10;
    }
    void round_trip_and_cap() {
        QFETCH(int, written);
        QFETCH(int, read);
        QString error;
        const auto back = folvane::decode_recent_uploads(folvane::encode_recent_uploads(entries(written)), &error);
        QVERIFY2(back, qPrintable(error));
        QCOMPARE(*back, entries(read));
    }

    // A file that is no JSON list counts as empty (count -1); an entry that is not good is
    // skipped, the others kept, and `error` names what was skipped.
    void file_format_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("count");  // -1: corrupt
        QTest::addColumn<QString>("error");
        const QByteArray good = "{\"url\":\"https://a.test/g\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"A\"}";
        QTest::newRow("empty list") << QByteArray("[]") << 0 << "";
        QTest::newRow("an offset time is kept as UTC")
            << QByteArray("[{\"url\":\"https://a.test/x\",\"time\":\"2026-12-15T14:00:00+01:00\",\"server\":\"A\"}]")
            << 1 << "";
        QTest::newRow("more than ten in the file")
            << ("[" + QByteArray("{\"url\":\"u\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"},").repeated(11) +
                "{\"url\":\"u\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"}]")
            << 10 << "";
        QTest::newRow("not JSON") << QByteArray("[{\"url\":") << -1 << "not JSON";
        QTest::newRow("empty file") << QByteArray() << -1 << "not JSON";
        QTest::newRow("object") << QByteArray("{\"url\":\"u\"}") << -1 << "not a list";
        QTest::newRow("entry without server")
            << QByteArray("[{\"url\":\"u\",\"time\":\"2026-12-15T13:00:00Z\"}]") << 0 << "entry 1 lacks";
        QTest::newRow("url a number") << QByteArray("[{\"url\":5,\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"}]")
                                      << 0 << "entry 1 lacks";
        QTest::newRow("entry not an object") << "[7," + good + "]" << 1 << "entry 1 lacks";
        QTest::newRow("empty url between good ones")
            << "[" + good + ",{\"url\":\"\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"}," + good + "]" << 2
            << "entry 2 has an unusable URL";
        QTest::newRow("blank url") << "[{\"url\":\"  \",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"}," + good +
                                          "]"
                                   << 1 << "entry 1 has an unusable URL";
        QTest::newRow("url with a line break")
            << "[" + good + ",{\"url\":\"a\\nb\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"}]" << 1
            << "entry 2 has an unusable URL";
        QTest::newRow("url with a tab")
            << QByteArray("[{\"url\":\"a\\tb\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"}]") << 0
            << "entry 1 has an unusable URL";
        QTest::newRow("url with a line separator")
            << "[{\"url\":\"a\\u2028b\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"}," + good + "]" << 1
            << "entry 1 has an unusable URL";
        QTest::newRow("server name with a line break")
            << "[{\"url\":\"u\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"A\\rB\"}," + good + "]" << 1
            << "entry 1 has an unusable URL or server name";
        QTest::newRow("bad time in the second entry")
            << QByteArray(
                   "[{\"url\":\"a\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"},"
                   "{\"url\":\"b\",\"time\":\"yesterday\",\"server\":\"\"}]")
            << 1 << "entry 2 has no valid time";
        QTest::newRow("every problem named")
            << "[{\"url\":\"\",\"time\":\"2026-12-15T13:00:00Z\",\"server\":\"\"}," + good +
                   ",{\"url\":\"b\",\"time\":\"\",\"server\":\"\"}]"
            << 1 << "entry 1 has an unusable URL or server name; entry 3 has no valid time";
    }
    void file_format() {
        QFETCH(QByteArray, data);
        QFETCH(int, count);
        QFETCH(QString, error);
        QString why = QStringLiteral("left over from before");
        const auto uploads = folvane::decode_recent_uploads(data, &why);
        QCOMPARE(uploads.has_value(), count >= 0);
        if (error.isEmpty())
            QCOMPARE(why, QString());
        else
            QVERIFY2(why.contains(error), qPrintable(why));
        if (uploads) {
            QCOMPARE(uploads->size(), count);
            for (const RecentUpload& u : *uploads) {
                QCOMPARE(u.time.timeSpec(), Qt::UTC);
                QVERIFY(folvane::is_usable_url(u.url));
            }
        }
    }

    // Newest first, capped, private, and a corrupt file is replaced by the next upload.
    void record_keeps_the_newest_in_a_private_file() {
        QFile::remove(folvane::recent_uploads_path());
        for (int i = 0; i < 12; ++i)
            QVERIFY(folvane::record_recent_upload(entry(i)));
        const QList<RecentUpload> kept = folvane::load_recent_uploads();
        QCOMPARE(kept.size(), folvane::kMaxRecentUploads);
        QCOMPARE(kept.first(), entry(11));
        QCOMPARE(kept.last(), entry(2));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folvane::recent_uploads_path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    // An upload without a usable URL is not recorded, and the uploads recorded before stay.
    void unusable_url_is_not_recorded_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << " ";
        QTest::newRow("line break") << "https://a.test/x\nok";
        QTest::newRow("carriage return") << "https://a.test/x\r";
        QTest::newRow("tab") << "https://a.test/\tx";
        QTest::newRow("escape") << "https://a.test/\x1b[2J";
        QTest::newRow("C1 control") << QString::fromUtf8("https://a.test/\xc2\x85");
    }
    void unusable_url_is_not_recorded() {
        QFETCH(QString, url);
        QFile::remove(folvane::recent_uploads_path());
        QVERIFY(folvane::record_recent_upload(entry(1)));
        QVERIFY(!folvane::record_recent_upload({url, entry(2).time, QStringLiteral("B")}));
        QCOMPARE(folvane::load_recent_uploads(), QList<RecentUpload>{entry(1)});
        QVERIFY(folvane::record_recent_upload(entry(3)));
        QCOMPARE(folvane::load_recent_uploads(), (QList<RecentUpload>{entry(3), entry(1)}));
    }

    // A server name that would break the menu's line is kept with spaces.
    void server_name_is_kept_on_one_line() {
        QFile::remove(folvane::recent_uploads_path());
        RecentUpload upload = entry(4);
        upload.server = QStringLiteral("Two\nlines\t");
        QVERIFY(folvane::record_recent_upload(upload));
        upload.server = QStringLiteral("Two lines ");
        QCOMPARE(folvane::load_recent_uploads(), QList<RecentUpload>{upload});
    }

    // One bad entry (written by hand or by an older version) costs that entry only: one log line
    // per reading, the good ones stay, and the next upload keeps them.
    void bad_entry_is_skipped_with_one_log_line() {
        QFile file(folvane::recent_uploads_path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(folvane::encode_recent_uploads({entry(1),
                                                   {QString(), entry(2).time, QStringLiteral("B")},
                                                   {QStringLiteral("a\nb"), entry(3).time, QStringLiteral("C")},
                                                   entry(4)}));
        file.close();
        warnings_seen = 0;
        const QtMessageHandler previous = qInstallMessageHandler(count_warnings);
        const QList<RecentUpload> loaded = folvane::load_recent_uploads();
        qInstallMessageHandler(previous);
        QCOMPARE(loaded, (QList<RecentUpload>{entry(1), entry(4)}));
        QCOMPARE(warnings_seen, 1);
        QVERIFY(folvane::record_recent_upload(entry(5)));
        QCOMPARE(folvane::load_recent_uploads(), (QList<RecentUpload>{entry(5), entry(1), entry(4)}));
    }

    void corrupt_file_starts_empty_with_one_log_line() {
        QFile file(folvane::recent_uploads_path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{garbage");
        file.close();
        warnings_seen = 0;
        const QtMessageHandler previous = qInstallMessageHandler(count_warnings);
        const QList<RecentUpload> loaded = folvane::load_recent_uploads();
        qInstallMessageHandler(previous);
        QVERIFY(loaded.isEmpty());
        QCOMPARE(warnings_seen, 1);
        QVERIFY(folvane::record_recent_upload(entry(1)));
        QCOMPARE(folvane::load_recent_uploads(), QList<RecentUpload>{entry(1)});
    }
};

QTEST_GUILESS_MAIN(TestRecentUploads)
#include "test_recent_uploads.moc"
