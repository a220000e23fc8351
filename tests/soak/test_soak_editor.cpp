// A long session: 200 editor windows are opened, drawn on with every kind of annotation (text
// typed in place, a crop now and then), uploaded to the local HTTP upload server and closed,
// some before their upload has finished.  Afterwards no window, canvas or toast is left, the
// resident memory stayed bounded, and, in the AddressSanitizer build with leak detection on,
// nothing leaked.  The resident memory is measured in this process, from /proc/self/statm.
#include "../upload/server_fixture.h"
#include "canvas/canvas.h"
#include "common/canvas_setup.h"
#include "editor/editor_window.h"
#include "editor/notification.h"
#include "settings/settings.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextEdit>
#include <QtTest>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Freed memory waits in the sanitizer's quarantine before it is reused; a small quarantine keeps
// the resident size a measure of what the program holds rather than of the quarantine's fill.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

using namespace folvane;
using namespace folvane::test;

namespace {

constexpr int kWindows = 200;
constexpr int kWarmUp = 50;  // windows after which fonts, caches and pools have their size
// Resident growth allowed from the end of the warm-up to the end.  One leaked screenshot alone is
// 0.6 MiB (640 x 240, 32 bits), so a window leaked per round would pass either limit well before
// the end.  The sanitizer's allocator reuses freed memory less eagerly, hence its wider limit;
// LeakSanitizer covers the leaks themselves there.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kGrowthLimitMib = 64;
#else
constexpr double kGrowthLimitMib = 24;
#endif

double resident_mib() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

QPixmap screenshot(int round) {
    QImage img(640, 240, QImage::Format_RGB32);
    img.fill(QColor(30 + round % 200, 90, 160));
    QPainter p(&img);
    for (int x = 0; x < img.width(); x += 16)
        p.fillRect(x, (x * 7 + round) % 200, 8, 40, QColor(220, 200 - x % 150, 40));
    p.end();
    return QPixmap::fromImage(img);
}

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A drag on the canvas through the given image points.
void stroke(AnnotationCanvas* c, const QList<QPointF>& image_points) {
    send_mouse(c, QEvent::MouseButtonPress, canvas_of(c).to_widget(image_points.first()), Qt::LeftButton);
    for (qsizetype i = 1; i < image_points.size(); ++i)
        send_mouse(c, QEvent::MouseMove, canvas_of(c).to_widget(image_points[i]), Qt::LeftButton);
    send_mouse(c, QEvent::MouseButtonRelease, canvas_of(c).to_widget(image_points.last()), Qt::NoButton);
}

void draw_everything(AnnotationCanvas* c, int round) {
    const double d = round % 7;
    const QList<std::pair<Tool, QList<QPointF>>> shapes = {
        {Tool::Rect, {{20 + d, 20}, {120, 90}}},
        {Tool::Arrow, {{200, 30}, {300, 120 + d}}},
        {Tool::Line, {{10, 200}, {150, 180}}},
        {Tool::Ellipse, {{320, 20}, {420, 100}}},
        {Tool::Pen, {{40, 120}, {60, 130}, {80, 125}, {100, 140 + d}}},
        {Tool::Marker, {{440, 40}, {520, 40}, {600, 60}}},
        {Tool::Blur, {{450, 120}, {560, 200}}},
        {Tool::Number, {{250 + d, 200}}},
        {Tool::Number, {{280, 200}}},
    };
    for (const auto& [tool, points] : shapes) {
        c->set_tool(tool);
        stroke(c, points);
    }
    c->set_tool(round % 2 ? Tool::Text : Tool::TextBold);
    stroke(c, {{330, 150}});
    if (canvas_of(c).text_editor())
        QTest::keyClicks(canvas_of(c).text_editor(), QStringLiteral("round %1").arg(round));
    c->set_tool(Tool::Arrow);  // commits the text
    c->undo();
    c->redo();
}

void flush_deletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QList<QWidget*> program_windows() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<EditorWindow*>(w) || qobject_cast<ToastNotification*>(w))
            out << w;
    return out;
}

}  // namespace

class TestSoakEditor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { no_proxies(); }

    void open_draw_upload_close_200_windows() {
        TestServer server;
        const QString stored = scratch_dir(QStringLiteral("soak-store"));
        QVERIFY2(server.start(QStringLiteral("http_server.py"), {stored}), qPrintable(server.error()));
        QFile settings(settings_path());
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(QByteArray::fromStdString(nlohmann::ordered_json{
            {"upload_servers",
             {{{"id", "local01"},
               {"name", "Local"},
               {"type", "http"},
               {"upload_url", "http://127.0.0.1:" + std::to_string(server.port()) + "/upload"},
               {"response_url_key", "url"}}}},
            {"active_server_id", "local01"}}.dump(2)));
        settings.close();

        QElapsedTimer clock;
        clock.start();
        double warm = 0, peak = 0;
        QString trail;  // resident MiB after every 20 windows
        int uploaded = 0;
        for (int round = 0; round < kWindows; ++round) {
            QPointer<EditorWindow> w = new EditorWindow(screenshot(round));
            w->show();
            draw_everything(w->canvas(), round);
            if (round % 10 == 5) {
                // A crop is a step of the history: the canvas stays and shows the cut picture,
                // and the uncropped one is kept for its undo.
                AnnotationCanvas* canvas = w->canvas();
                const QSize uncropped = canvas->screenshot().size();
                canvas->set_tool(Tool::Crop);
                stroke(canvas, {{10, 10}, {400, 200}});
                flush_deletions();
                QCOMPARE(w->canvas(), canvas);
                QVERIFY(canvas->screenshot().size() != uncropped);
                canvas->set_tool(Tool::Rect);
                stroke(canvas, {{5, 5}, {60, 60}});
            }
            const QString clip = QGuiApplication::clipboard()->text();
            w->upload();
            if (round % 4 != 3) {
                // Wait for the result: the URL of this upload reaches the clipboard.
                QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text() != clip, 15000);
                ++uploaded;
            }
            // Every fourth window is closed while its upload still runs: the result is dropped.
            w->close();
            flush_deletions();
            QVERIFY(w.isNull());
            if (round + 1 == kWarmUp)
                warm = resident_mib();
            if ((round + 1) % 20 == 0)
                trail += QStringLiteral(" %1").arg(resident_mib(), 0, 'f', 1);
            peak = std::max(peak, resident_mib());
        }
        // The uploads of closed windows finish too: every image reached the server.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(stored).entryList({QStringLiteral("fv_*.png")}, QDir::Files).size(), kWindows,
                                  30000);

        // Toasts of the last uploads are still fading; close them, then nothing of ours is left.
        for (QWidget* w : program_windows())
            if (qobject_cast<ToastNotification*>(w))
                w->close();
        flush_deletions();
        QTRY_VERIFY_WITH_TIMEOUT(program_windows().isEmpty(), 5000);
        const double end = resident_mib();
        qInfo(
            "%d windows in %.1f s; resident memory %.1f MiB after %d windows, %.1f MiB at the end, peak %.1f MiB;"
            " every 20 windows:%s",
            kWindows, double(clock.elapsed()) / 1000.0, warm, kWarmUp, end, peak, qPrintable(trail));
        QVERIFY2(uploaded > 0, "no upload finished");
        QVERIFY2(end - warm < kGrowthLimitMib,
                 qPrintable(QStringLiteral("resident memory grew by %1 MiB").arg(end - warm, 0, 'f', 1)));
    }
};

QTEST_MAIN(TestSoakEditor)
#include "test_soak_editor.moc"
