// The portal clients' pure parts: where the screens lie in a portal picture, the request path,
// the trigger notation, which portal files may be deleted, and how an answer becomes a grab.
#include "capture/capture_backend_portal.h"
#include "platform/global_shortcuts_portal.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace folvane;

// Feeds hand-made values to the free functions of the portal code and compares what comes back,
// mostly through tables in which one row is one case. Replies and screen layouts are built here;
// the files are real PNGs that the tests write themselves. initTestCase points TMPDIR into
// scratch_ before the other tests run, and the file tests depend on that: the temporary folder is
// then scratch_/tmp, while scratch_/home lies outside it. The reply tests join the parts, from a
// status and a uri to a picture with monitors or an error text.
Q_DECLARE_METATYPE(QVector<folvane::ScreenPlacement>)
Q_DECLARE_METATYPE(QVector<QRect>)

namespace {

// The name stays empty, so placement can compare rectangles alone. Position and size are logical
// units; the ratio is the screen's own scale.
ScreenPlacement screen(int x, int y, int w, int h, qreal ratio) { return {QString(), QRect(x, y, w, h), ratio}; }

// A failed QVERIFY marks the running test as failed but returns only from this helper; the caller
// goes on with its next statement.
void write_png(const QString& path, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
}

}  // namespace

class TestPortalUnits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void placement_data();
    void placement();

    void request_path_data();
    void request_path();

    void trigger_data();
    void trigger();

    void deletable_file_data();
    void deletable_file();

    void reply_to_grab();
    void failed_reply_to_grab_data();
    void failed_reply_to_grab();

private:
    // Deleted with its contents when the test object goes, so files that a test leaves behind need
    // no clean-up of their own.
    QTemporaryDir scratch_;
};

void TestPortalUnits::initTestCase() {
    QVERIFY(scratch_.isValid());
    // QDir::tempPath() follows TMPDIR: the "temporary folder" of these tests is a private one.
    QVERIFY(QDir().mkpath(scratch_.filePath(QStringLiteral("tmp"))));
    // The variable holds for the whole process, so it has to be set before the code under test
    // looks up the temporary folder. encodeName gives the path in the bytes the file system uses.
    qputenv("TMPDIR", QFile::encodeName(scratch_.filePath(QStringLiteral("tmp"))));
}

// The scale is picture size over the size of the layout's bounding box, and expected lists the
// rectangles in the order of screens. Edges are scaled and rounded, not widths: in "thirds share
// edges" the factor is 200 / 300, so the edges 0, 100, 200 and 300 land on 0, 67, 133 and 200,
// which makes the widths 67, 66 and 67. Rounding each width on its own would give 3 * 67 = 201
// pixels, one more than the picture has.
void TestPortalUnits::placement_data() {
    QTest::addColumn<QVector<ScreenPlacement>>("screens");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QVector<QRect>>("expected");

    QTest::newRow("one screen, ratio 1") << QVector{screen(0, 0, 1920, 1080, 1)} << QSize(1920, 1080)
                                         << QVector{QRect(0, 0, 1920, 1080)};
    QTest::newRow("one screen, ratio 2") << QVector{screen(0, 0, 960, 540, 2)} << QSize(1920, 1080)
                                         << QVector{QRect(0, 0, 1920, 1080)};
    // The wlr backend's and KWin's picture: the logical layout times the largest scale.
    QTest::newRow("ratios 1 and 2, picture at 2")
        << QVector{screen(0, 0, 1920, 1080, 1), screen(1920, 0, 640, 360, 2)} << QSize(5120, 2160)
        << QVector{QRect(0, 0, 3840, 2160), QRect(3840, 0, 1280, 720)};
    // The layout is 2560 wide and so is the picture: the factor is 1, and the second screen keeps
    // 640 x 360 although its own ratio is 2.
    QTest::newRow("ratios 1 and 2, picture at 1")
        << QVector{screen(0, 0, 1920, 1080, 1), screen(1920, 0, 640, 360, 2)} << QSize(2560, 1080)
        << QVector{QRect(0, 0, 1920, 1080), QRect(1920, 0, 640, 360)};
    // The bounding box starts at x = -1280, which is subtracted before scaling: -1280 becomes 0
    // and 0 becomes 1280.
    QTest::newRow("screen left of the origin")
        << QVector{screen(-1280, 0, 1280, 1024, 1), screen(0, 0, 1920, 1080, 1)} << QSize(3200, 1080)
        << QVector{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
    QTest::newRow("stacked, primary second")
        << QVector{screen(0, 1080, 1920, 1200, 1), screen(0, 0, 1920, 1080, 1)} << QSize(1920, 2280)
        << QVector{QRect(0, 1080, 1920, 1200), QRect(0, 0, 1920, 1080)};
    // Both screens report ratio 2, yet the picture is 3840 / 2560 = 1.5 times the layout; the
    // picture decides, so 1280 x 720 becomes 1920 x 1080.
    QTest::newRow("fractional 1.5") << QVector{screen(0, 0, 1280, 720, 2), screen(1280, 0, 1280, 720, 2)}
                                    << QSize(3840, 1080)
                                    << QVector{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
    // Rounded edges: 100 logical pixels each on 200 picture pixels; neighbours meet exactly.
    QTest::newRow("thirds share edges") << QVector{screen(0, 0, 100, 90, 1), screen(100, 0, 100, 90, 1),
                                                   screen(200, 0, 100, 90, 1)}
                                        << QSize(200, 60)
                                        << QVector{QRect(0, 0, 67, 60), QRect(67, 0, 66, 60), QRect(133, 0, 67, 60)};
    QTest::newRow("no screens") << QVector<ScreenPlacement>{} << QSize(100, 100) << QVector<QRect>{};
    // An empty picture has no room for a screen: the result is an empty list, not a list of empty
    // rectangles.
    QTest::newRow("empty picture") << QVector{screen(0, 0, 1920, 1080, 1)} << QSize(0, 0) << QVector<QRect>{};
}

void TestPortalUnits::placement() {
    QFETCH(QVector<ScreenPlacement>, screens);
    QFETCH(QSize, image);
    QFETCH(QVector<QRect>, expected);
    QVector<QRect> rects;
    for (const MonitorRect& m : place_screens_in_portal_image(screens, image))
        rects.push_back(m.rect);
    QCOMPARE(rects, expected);
}

// The leading colon of the unique name is dropped, its dots become underscores, and the token
// follows as the last path element.
void TestPortalUnits::request_path_data() {
    QTest::addColumn<QString>("unique_name");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");
    QTest::newRow("usual") << ":1.42"
                           << "folvane7_1"
                           << "/org/freedesktop/portal/desktop/request/1_42/folvane7_1";
    QTest::newRow("long") << ":1.1234"
                          << "t"
                          << "/org/freedesktop/portal/desktop/request/1_1234/t";
    // Guards against replacing the first dot only, which would leave 2_3.4 in the path.
    QTest::newRow("several dots") << ":2.3.4"
                                  << "t"
                                  << "/org/freedesktop/portal/desktop/request/2_3_4/t";
}

void TestPortalUnits::request_path() {
    QFETCH(QString, unique_name);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    QCOMPARE(portal_request_path(unique_name, token), expected);
}

// Modifiers come out in capitals and in a fixed order, then the key under its XKB name. What
// cannot be expressed as exactly one combination gives an empty string.
void TestPortalUnits::trigger_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the program's own") << "Ctrl+Alt+5"
                                       << "CTRL+ALT+5";
    // Case matters in XKB key names: "A" is the shifted letter, so the plain key has to be written
    // "a".
    QTest::newRow("letter in lower case") << "Ctrl+Alt+A"
                                          << "CTRL+ALT+a";
    QTest::newRow("meta is logo") << "Meta+F12"
                                  << "LOGO+F12";
    QTest::newRow("shift and print") << "Shift+Print"
                                     << "SHIFT+Print";
    QTest::newRow("modifier order") << "Shift+Meta+Ctrl+Alt+7"
                                    << "CTRL+ALT+SHIFT+LOGO+7";
    QTest::newRow("space by its XKB name") << "Ctrl+Space"
                                           << "CTRL+space";
    QTest::newRow("page up by its XKB name") << "Alt+PgUp"
                                             << "ALT+Prior";
    QTest::newRow("no key") << ""
                            << "";
    QTest::newRow("two combinations") << "Ctrl+A, Ctrl+B"
                                      << "";
    // The whole trigger is empty here; a remainder such as "CTRL+ALT+" would name no key.
    QTest::newRow("key without a name") << "Ctrl+Alt+\u00e9"
                                        << "";
}

void TestPortalUnits::trigger() {
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QCOMPARE(portal_trigger(keys), expected);
}

// Only the first row may be deleted. Each other row breaks one condition: the file lies directly
// in the temporary folder, is no link, dates from this request and belongs to this user.
void TestPortalUnits::deletable_file_data() {
    QTest::addColumn<QString>("where");  // under the scratch folder
    QTest::addColumn<QString>("kind");   // "file", "link", "old", "foreign"
    QTest::addColumn<bool>("deletable");
    QTest::newRow("fresh file in the temporary folder") << "tmp/out.png"
                                                        << "file" << true;
    // The path begins with the temporary folder too, so comparing prefixes is not enough; the
    // direct parent counts.
    QTest::newRow("in a folder below it") << "tmp/sub/out.png"
                                          << "file" << false;
    QTest::newRow("in the user's pictures") << "home/Pictures/Screenshot_1.png"
                                            << "file" << false;
    QTest::newRow("link in the temporary folder") << "tmp/link.png"
                                                  << "link" << false;
    QTest::newRow("left from an earlier run") << "tmp/old.png"
                                              << "old" << false;
    QTest::newRow("another user's file") << "tmp/theirs.png"
                                         << "foreign" << false;
}

void TestPortalUnits::deletable_file() {
    QFETCH(QString, where);
    QFETCH(QString, kind);
    QFETCH(bool, deletable);
    const QString path = scratch_.filePath(where);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Taken before the file is written, in the order of a real request and its answer.
    const QDateTime asked_at = QDateTime::currentDateTimeUtc();
    if (kind == QLatin1String("link")) {
        const QString target = scratch_.filePath(QStringLiteral("home/target.png"));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        // The target is as fresh as the link and belongs to the same user, so neither age nor
        // owner can explain the refusal.
        write_png(target, QSize(2, 2), Qt::red);
        QVERIFY(QFile::link(target, path));
    } else {
        write_png(path, QSize(2, 2), Qt::red);
    }
    if (kind == QLatin1String("old")) {
        // Sets access and modification time an hour back, which puts the file well before
        // asked_at.
        const utimbuf an_hour_ago{time(nullptr) - 3600, time(nullptr) - 3600};
        QCOMPARE(utime(QFile::encodeName(path).constData(), &an_hour_ago), 0);
    }
    if (kind == QLatin1String("foreign")) {
        // Only root may change a file's owner. QSKIP leaves the function for this row alone; the
        // other rows still count.
        if (geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QCOMPARE(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    QCOMPARE(may_delete_portal_file(path, asked_at), deletable);
}

void TestPortalUnits::reply_to_grab() {
    // An L-shaped desktop: the corner below the shorter screen is no screen's and must be black.
    const QString path = scratch_.filePath(QStringLiteral("tmp/answer.png"));
    // White all over, the corner outside both screens included, so black found there later can
    // only come from the code under test.
    write_png(path, QSize(3200, 1080), Qt::white);
    const QVector<ScreenPlacement> screens{{QStringLiteral("A"), QRect(0, 0, 1920, 1080), 1},
                                           {QStringLiteral("B"), QRect(1920, 0, 1280, 1024), 1}};
    const PortalReply reply{
        PortalReply::Status::Success, {{QStringLiteral("uri"), QUrl::fromLocalFile(path).toString()}}, {}};
    // This time is taken just after the file was written, and the file must still be removed
    // below; the "old" row of deletable_file, an hour early, is the opposite case.
    const DesktopGrab grab = grab_from_portal_reply(reply, screens, QDateTime::currentDateTimeUtc());
    QVERIFY2(grab.ok(), qPrintable(grab.error));
    QCOMPARE(grab.image.format(), QImage::Format_RGB32);
    QCOMPARE(grab.image.devicePixelRatio(), 1.0);
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(grab.monitors, (QVector<MonitorRect>{{QStringLiteral("A"), QRect(0, 0, 1920, 1080)},
                                                  {QStringLiteral("B"), QRect(1920, 0, 1280, 1024)}}));
    // Screen B ends at row 1023, so the strip to blacken is x 1920 to 3199, y 1024 to 1079. The
    // four pixels are B's last one, the strip's first and last, and A's last one directly beside
    // the strip.
    QCOMPARE(grab.image.pixel(3199, 1023), qRgb(255, 255, 255));
    QCOMPARE(grab.image.pixel(1920, 1024), qRgb(0, 0, 0));
    QCOMPARE(grab.image.pixel(3199, 1079), qRgb(0, 0, 0));
    QCOMPARE(grab.image.pixel(1919, 1079), qRgb(255, 255, 255));
    QVERIFY2(!QFile::exists(path), "the portal's throwaway file stays behind");
}

void TestPortalUnits::failed_reply_to_grab_data() {
    // Carried as int, which needs no metatype declaration, and cast back to the enum in the test.
    QTest::addColumn<int>("status");
    QTest::addColumn<QVariantMap>("results");
    QTest::addColumn<QString>("error");
    using S = PortalReply::Status;
    const QString missing = scratch_.filePath(QStringLiteral("tmp/missing.png"));
    QTest::newRow("cancelled") << int(S::Cancelled) << QVariantMap{} << "Screenshot portal: cancelled";
    QTest::newRow("denied") << int(S::Failed) << QVariantMap{} << "Screenshot portal: denied or failed";
    QTest::newRow("no answer") << int(S::NoAnswer) << QVariantMap{} << "Screenshot portal: no answer";
    // A missing uri and an unusable one share a message; the quotes make the empty value visible.
    QTest::newRow("no uri") << int(S::Success) << QVariantMap{}
                            << "Screenshot portal: the answer names no file (uri \"\")";
    QTest::newRow("not a file") << int(S::Success)
                                << QVariantMap{{QStringLiteral("uri"), QStringLiteral("https://example.org/a.png")}}
                                << "Screenshot portal: the answer names no file (uri \"https://example.org/a.png\")";
    QTest::newRow("file gone") << int(S::Success)
                               << QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(missing).toString()}}
                               << "Screenshot portal: cannot read " + missing + ": File not found";
}

void TestPortalUnits::failed_reply_to_grab() {
    QFETCH(int, status);
    QFETCH(QVariantMap, results);
    QFETCH(QString, error);
    const PortalReply reply{PortalReply::Status(status), results, {}};
    // The screen is a valid one, so the failure has to come from the reply and not from an empty
    // layout.
    const DesktopGrab grab =
        grab_from_portal_reply(reply, {screen(0, 0, 100, 100, 1)}, QDateTime::currentDateTimeUtc());
    QVERIFY(!grab.ok());
    QVERIFY(grab.monitors.isEmpty());
    QCOMPARE(grab.error, error);
}

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included after it.
QTEST_MAIN(TestPortalUnits)
#include "test_portal_units.moc"
