// The annotated image reaches the real X11 clipboard: another program (xclip) reads it back
// while the canvas's process still owns the selection.

#include "canvas/canvas.h"
#include "canvas_test_util.h"

#include <QClipboard>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace folvane;
using namespace folvane::testutil;

class TestCanvasClipboard : public QObject {
    Q_OBJECT
private slots:
    void copy_reaches_other_programs() {
        if (QStandardPaths::findExecutable("xclip").isEmpty())
            QSKIP("xclip is not installed");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        AnnotationCanvas c(plain_screenshot(64, 48, QColor(0, 128, 255)), 0.5);
        append_annotation(canvas_of(c), Annotation(Tool::Blur, Qt::red, 6, {QPointF(0, 0), QPointF(8, 8)}));
        c.select(0);
        QVERIFY(c.copy_to_clipboard());
        QCOMPARE(canvas_of(c).document().selected(), -1);

        // xclip asks this process for the data: keep the event loop running while it does.
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
        QSignalSpy done(&xclip, &QProcess::finished);
        QVERIFY(done.wait(20000));
        QCOMPARE(xclip.exitCode(), 0);
        const QImage got = QImage::fromData(xclip.readAllStandardOutput(), "PNG");
        QCOMPARE(got.size(), QSize(64, 48));
        const QImage expected = QPixmap::fromImage(flat_image(canvas_of(c))).toImage();
        QCOMPARE(got.convertToFormat(QImage::Format_RGB32).pixel(40, 30),
                 expected.convertToFormat(QImage::Format_RGB32).pixel(40, 30));
        QCOMPARE(QColor(got.pixel(40, 30)), QColor(0, 128, 255));
    }
};

QTEST_MAIN(TestCanvasClipboard)
#include "test_canvas_clipboard.moc"
