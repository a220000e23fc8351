// The wlroots screencopy backend against a real compositor (headless sway, run inside
// harness/wayland-session with one output, or with 1920x1080 and 1280x720 at scale 2): each
// output's background (swaybg) shows a known picture, and each output's part of the grab must
// equal what grim, another client of the same protocol, reads from that output, pixel for pixel.
// Then the same after the pictures change (the grab's memory is reused, its content must not be
// stale), turned outputs, an output added between grabs, and the failures: no compositor, one
// that never answers, and (run under kwin with the test function protocol_absent) a compositor
// without the protocol.
#include "capture/capture_backend_wlr.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QRegion>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace folvane;
using namespace std::chrono_literals;

namespace {

// Picture `variant` for output `index` at pixel (x, y): unique per pixel below 2048 each way,
// per output and per variant.
QRgb output_pattern(int variant, int index, int x, int y) {
    const QRgb p = qRgb(x & 0xff, y & 0xff, (index & 1) << 7 | (variant & 1) << 6 | (x >> 8 & 7) << 3 | (y >> 8 & 7));
    return variant ? qRgb(255 - qRed(p), qGreen(p), qBlue(p)) : p;
}

QImage picture(int variant, int index, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = output_pattern(variant, index, x, y);
    }
    return image;
}

// The output's pixels as grim reads them; null when grim fails.
QImage grim(const QString& output) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/grim"),
                  {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-o"), output, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
}

// The first pixel where `image` differs from `expected` at `at`, in words; empty when none.
QString first_difference(const QImage& image, const QRect& at, const QImage& expected) {
    if (at.size() != expected.size())
        return QStringLiteral("%1x%2 pixels, expected %3x%4")
            .arg(at.width())
            .arg(at.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb got = image.pixel(at.x() + x, at.y() + y);
            if (got != expected.pixel(x, y)) {
                return QStringLiteral("pixel %1,%2 is #%3, expected #%4")
                    .arg(x)
                    .arg(y)
                    .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'));
            }
        }
    }
    return {};
}

struct Output {
    QString name;
    QSize pixels;
    QRect rect;  // where the grab must place it
};

}  // namespace

class TestWlrScreencopy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void offered_by_sway();
    void grab_equals_grim();
    void later_grabs_reuse_memory_and_show_the_new_pictures();
    void turned_output_data();
    void turned_output();
    void output_added_between_grabs();
    void unreachable_compositor_data();
    void unreachable_compositor();
    void protocol_absent();

private:
    // Shows picture `variant` on every output and waits until grim reads it back.
    void show_pictures(int variant);
    // Sends sway "output HEADLESS-2 ARGUMENTS...".
    void set_second_output(const QStringList& arguments);
    void check_grab(const DesktopGrab& grab, int variant);

    QTemporaryDir dir_;
    std::vector<Output> outputs_;
    WlrScreencopyBackend backend_;
};

void TestWlrScreencopy::initTestCase() {
    const QStringList functions = QCoreApplication::arguments().mid(1);
    if (functions == QStringList{QStringLiteral("protocol_absent")})
        return;  // under kwin: no sway, no outputs to show pictures on
    if (!QFile::exists(QStringLiteral("/usr/bin/grim")) || QStandardPaths::findExecutable("swaybg").isEmpty())
        QSKIP("grim or swaybg is not installed (scripts/install-deps wayland)");
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("-t"), QStringLiteral("get_outputs"), QStringLiteral("-r")});
    QVERIFY(swaymsg.waitForFinished(20000));
    // The layouts the test's sessions are started with: one output, or 1920x1080 and to its right
    // 1280x720 at scale 2 (640x360 logical).
    const std::map<QString, Output> known = {
        {QStringLiteral("HEADLESS-1"), {QStringLiteral("HEADLESS-1"), {1920, 1080}, {0, 0, 1920, 1080}}},
        {QStringLiteral("HEADLESS-2"), {QStringLiteral("HEADLESS-2"), {1280, 720}, {1920, 0, 1280, 720}}}};
    for (const QJsonValue& o : QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).array()) {
        const QString name = o.toObject().value(QStringLiteral("name")).toString();
        QVERIFY2(known.count(name), qPrintable(name));
        outputs_.push_back(known.at(name));
    }
    QVERIFY(!outputs_.empty());
    show_pictures(0);
}

void TestWlrScreencopy::show_pictures(int variant) {
    // sway runs swaybg with the output's background.
    for (size_t i = 0; i < outputs_.size(); ++i) {
        const QString file = dir_.filePath(QStringLiteral("%1-%2.png").arg(variant).arg(i));
        QVERIFY(picture(variant, int(i), outputs_[i].pixels).save(file));
        QProcess swaymsg;
        swaymsg.setProcessChannelMode(QProcess::ForwardedChannels);
        swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("output"), outputs_[i].name, QStringLiteral("bg"),
                                                  file, QStringLiteral("center")});
        QVERIFY(swaymsg.waitForFinished(20000));
        QCOMPARE(swaymsg.exitCode(), 0);
    }
    // The old background stays until swaybg draws the new one.
    for (size_t i = 0; i < outputs_.size(); ++i) {
        const QImage expected = picture(variant, int(i), outputs_[i].pixels);
        const QDeadlineTimer deadline(60s);
        QString why = QStringLiteral("grim failed");
        while (!deadline.hasExpired()) {
            const QImage shown = grim(outputs_[i].name);
            why = shown.isNull() ? QStringLiteral("grim failed") : first_difference(shown, shown.rect(), expected);
            if (why.isEmpty())
                break;
            QTest::qWait(50);
        }
        QVERIFY2(why.isEmpty(), qPrintable(outputs_[i].name + QStringLiteral(" does not show its picture: ") + why));
    }
}

void TestWlrScreencopy::check_grab(const DesktopGrab& grab, int variant) {
    QVERIFY2(grab.ok(), qPrintable(grab.error));
    QCOMPARE(grab.image.format(), QImage::Format_RGB32);
    QRect all;
    QVector<MonitorRect> monitors;
    for (const Output& o : outputs_) {
        all |= o.rect;
        monitors.push_back({o.name, o.rect});
    }
    QCOMPARE(grab.image.size(), all.size());
    QCOMPARE(grab.monitors, monitors);
    for (size_t i = 0; i < outputs_.size(); ++i) {
        const Output& o = outputs_[i];
        const QImage reference = grim(o.name);
        QVERIFY2(!reference.isNull(), "grim failed");
        QString why = first_difference(grab.image, o.rect, reference);
        QVERIFY2(why.isEmpty(), qPrintable(o.name + QStringLiteral(" against grim: ") + why));
        why = first_difference(grab.image, o.rect, picture(variant, int(i), o.pixels));
        QVERIFY2(why.isEmpty(), qPrintable(o.name + QStringLiteral(" against its picture: ") + why));
    }
    // Where no output lies (below the smaller one) the image is black, and every pixel is opaque.
    QRegion unseen(all);
    for (const Output& o : outputs_)
        unseen -= o.rect;
    for (const QRect& r : unseen) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (grab.image.pixel(x, y) != qRgb(0, 0, 0))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 lies on no output but is not black").arg(x).arg(y)));
            }
        }
    }
    for (int y = 0; y < grab.image.height(); y += 7) {
        const auto* line = reinterpret_cast<const QRgb*>(grab.image.constScanLine(y));
        for (int x = 0; x < grab.image.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is not opaque").arg(x).arg(y)));
        }
    }
}

void TestWlrScreencopy::offered_by_sway() { QVERIFY(WlrScreencopyBackend::offered()); }

void TestWlrScreencopy::grab_equals_grim() { check_grab(backend_.grab(), 0); }

void TestWlrScreencopy::later_grabs_reuse_memory_and_show_the_new_pictures() {
    DesktopGrab first = backend_.grab();
    QVERIFY2(first.ok(), qPrintable(first.error));
    QVERIFY(first.kept_memory);
    const uchar* memory = first.image.constBits();
    first = {};  // as a caller done with the picture
    show_pictures(1);
    const DesktopGrab second = backend_.grab();
    check_grab(second, 1);
    QCOMPARE(second.image.constBits(), memory);
    show_pictures(0);
    check_grab(backend_.grab(), 0);
}

void TestWlrScreencopy::set_second_output(const QStringList& arguments) {
    QProcess swaymsg;
    swaymsg.setProcessChannelMode(QProcess::ForwardedChannels);
    swaymsg.start(QStringLiteral("swaymsg"),
                  QStringList{QStringLiteral("output"), QStringLiteral("HEADLESS-2")} + arguments);
    QVERIFY(swaymsg.waitForFinished(20000));
    QCOMPARE(swaymsg.exitCode(), 0);
}

void TestWlrScreencopy::turned_output_data() {
    QTest::addColumn<QString>("transform");
    QTest::addColumn<bool>("sideways");
    QTest::newRow("90") << QStringLiteral("90") << true;
    QTest::newRow("180") << QStringLiteral("180") << false;
    QTest::newRow("270") << QStringLiteral("270") << true;
    QTest::newRow("flipped") << QStringLiteral("flipped") << false;
    QTest::newRow("flipped-90") << QStringLiteral("flipped-90") << true;
}

// A turned output's frame comes in the panel's orientation: the grab must show it as grim does,
// upright, and place it by its turned size.
void TestWlrScreencopy::turned_output() {
    if (outputs_.size() != 2)
        QSKIP("needs the session with two outputs");
    QFETCH(QString, transform);
    QFETCH(bool, sideways);
    const Output upright = outputs_[1];
    const auto restore = qScopeGuard([&] {
        outputs_[1] = upright;
        set_second_output({QStringLiteral("transform"), QStringLiteral("normal")});
    });
    set_second_output({QStringLiteral("transform"), transform});
    if (sideways) {
        outputs_[1].pixels.transpose();
        outputs_[1].rect.setSize(outputs_[1].pixels);
    }
    show_pictures(int(sideways));
    check_grab(backend_.grab(), int(sideways));
}

// An output that appears between grabs (a new wl_output global) is in the next grab, read as grim
// reads it, and the outputs there before keep their places.  Last: the session keeps the output.
void TestWlrScreencopy::output_added_between_grabs() {
    QVERIFY(backend_.grab().ok());
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("create_output")});
    QVERIFY(swaymsg.waitForFinished(20000));
    QCOMPARE(swaymsg.exitCode(), 0);
    const QString added = QStringLiteral("HEADLESS-%1").arg(outputs_.size() + 1);
    // sway announces the output to its clients a moment after the command returns.
    const QDeadlineTimer deadline(20s);
    DesktopGrab grab = backend_.grab();
    while (!deadline.hasExpired() && (!grab.ok() || grab.monitors.size() != int(outputs_.size()) + 1)) {
        QTest::qWait(50);
        grab = backend_.grab();
    }
    QVERIFY2(grab.ok(), qPrintable(grab.error));
    QCOMPARE(grab.monitors.size(), int(outputs_.size()) + 1);
    for (size_t i = 0; i < outputs_.size(); ++i)
        QCOMPARE(grab.monitors[int(i)], (MonitorRect{outputs_[i].name, outputs_[i].rect}));
    const MonitorRect monitor = grab.monitors.back();
    QCOMPARE(monitor.name, added);
    const QImage shown = grim(added);
    QVERIFY2(!shown.isNull(), "grim failed");
    QCOMPARE(monitor.rect.size(), shown.size());
    // With a picture of its own on it, the new output is checked as the others are.
    outputs_.push_back({added, shown.size(), monitor.rect});
    show_pictures(0);
    check_grab(backend_.grab(), 0);
}

void TestWlrScreencopy::unreachable_compositor_data() {
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("error");
    QTest::newRow("no socket") << false
                               << QStringLiteral("cannot connect to the Wayland compositor \"folvane-test-display\"");
    // Connected, and nothing ever answers: the wait ends at the time-out instead of hanging.
    QTest::newRow("a socket nobody answers on") << true << QStringLiteral("the compositor did not answer in time");
}

void TestWlrScreencopy::unreachable_compositor() {
    QFETCH(bool, listening);
    QFETCH(QString, error);
    QLocalServer silent;  // accepts connections (the kernel's backlog) and never reads them
    if (listening)
        QVERIFY(silent.listen(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/folvane-test-display")));
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "folvane-test-display");
    WlrScreencopyBackend backend;
    const bool offered = WlrScreencopyBackend::offered();
    const DesktopGrab grab = backend.grab();
    qputenv("WAYLAND_DISPLAY", display);
    silent.close();
    QVERIFY(!offered);
    QVERIFY(!grab.ok());
    QVERIFY2(grab.error.contains(error), qPrintable(grab.error));
    // The backend in use is unharmed by another's failure, and a failed one connects again.
    QVERIFY(backend_.grab().ok());
    const DesktopGrab again = backend.grab();
    QVERIFY2(again.ok(), qPrintable(again.error));
}

void TestWlrScreencopy::protocol_absent() {
    if (!qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE")))
        QSKIP("runs under kwin (test_wlr_screencopy_kwin)");
    QVERIFY(!WlrScreencopyBackend::offered());
    WlrScreencopyBackend backend;
    const DesktopGrab grab = backend.grab();
    QVERIFY(!grab.ok());
    QVERIFY2(grab.error.contains(QLatin1String("does not offer zwlr_screencopy_manager_v1")), qPrintable(grab.error));
}

QTEST_GUILESS_MAIN(TestWlrScreencopy)
#include "test_wlr_screencopy.moc"
