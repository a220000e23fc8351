// The editor's Redact Secrets with the real text recognition: a rendered page holding secrets of
// several kinds and near-misses gets one redact box per secret, each covering the secret's words
// and none of the others, in one undo step; a page without secrets, missing language data and a
// window closed meanwhile each end as they should.  Recognition is slow: one page serves the
// main test.  Every secret on the page is a made-up example.
#include "canvas/canvas.h"
#include "common/text_line_image.h"
#include "common/visible_toasts.h"
#include "editor/editor_window.h"
#include "editor/notification.h"
#include "output/text_recognition.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using namespace folvane;

namespace {

struct PageLine {
    QString text;
    QStringList secrets;  // the words of this line that must be covered, each secret's words apart
};

// What the page holds: a secret or a near-miss per line.
const QList<PageLine> kPage = {
    {"Contact alice@example.com today", {"alice@example.com"}},
    {"Server 192.168.10.20 runs version 1.2.3", {"192.168.10.20"}},
    {"Host 2001:db8::8a2e:370:7334 is ready", {"2001:db8::8a2e:370:7334"}},
    {"Login https://admin:hunter2@db.example.com now", {"https://admin:hunter2@db.example.com"}},
    {"Hook https://example.com/api?token=EXAMPLEtoken42 set", {"https://example.com/api?token=EXAMPLEtoken42"}},
    {"Key AKIAIOSFODNN7EXAMPLE here", {"AKIAIOSFODNN7EXAMPLE"}},
    {"GitHub ghp_EXAMPLE0example1EXAMPLE2example3EXAM", {"ghp_EXAMPLE0example1EXAMPLE2example3EXAM"}},
    {"GitLab glpat-EXAMPLEexample123456", {"glpat-EXAMPLEexample123456"}},
    {"Slack xoxb-000000000000-EXAMPLEexample", {"xoxb-000000000000-EXAMPLEexample"}},
    {"Bot 123456789:AAEXAMPLEexample0EXAMPLEexample1234", {"123456789:AAEXAMPLEexample0EXAMPLEexample1234"}},
    {"Discord MTAwMDAwMDAwMDAwMDAwMDAw.GExAmP.EXAMPLEexampleEXAMPLEexample00",
     {"MTAwMDAwMDAwMDAwMDAwMDAw.GExAmP.EXAMPLEexampleEXAMPLEexample00"}},
    {"Maps AIzaSyEXAMPLE0example1EXAMPLE2example3x", {"AIzaSyEXAMPLE0example1EXAMPLE2example3x"}},
    {"Stripe sk_live_0000EXAMPLE0000example0000", {"sk_live_0000EXAMPLE0000example0000"}},
    {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"}},
    {"-----BEGIN RSA PRIVATE KEY-----", {"-----BEGIN RSA PRIVATE KEY-----"}},
    {"Card 4111 1111 1111 1111 paid", {"4111 1111 1111 1111"}},
    {"Order 4111 1111 1111 1112 open", {}},
    {"SECRET=9fK2xQ7vLmZ3pR8tW1yB4nC6 stored", {"SECRET=9fK2xQ7vLmZ3pR8tW1yB4nC6"}},
    {"Released 18.12.2026 as 10.0 in colour #1e90ff", {}},
    {"The quick brown fox jumps over the lazy dog", {}},
};

constexpr int kLineHeight = 40;
constexpr int kLeft = 20;

QFont page_font() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    return font;
}

// The page: black text on white, one line per entry.
QImage page_image() {
    QImage image(1100, kLineHeight * int(kPage.size()) + 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(page_font());
    p.setPen(Qt::black);
    for (int l = 0; l < kPage.size(); ++l)
        p.drawText(QPoint(kLeft, 10 + kLineHeight * l + 28), kPage[l].text);
    return image;
}

// Where the words `words` (a run of whole words of line `l`) were drawn on `page`: the box of
// their ink.
QRect drawn(const QImage& page, int l, const QString& words) {
    const QFontMetrics fm(page_font());
    const QString& text = kPage[l].text;
    const qsizetype at = text.indexOf(words);
    const int x = kLeft + fm.horizontalAdvance(text.left(at));
    const QRect around = fm.boundingRect(words).translated(x, 10 + kLineHeight * l + 28).adjusted(-2, -2, 2, 2);
    QRect ink;
    for (int py = around.top(); py <= around.bottom(); ++py)
        for (int px = around.left(); px <= around.right(); ++px)
            if (qGray(page.pixel(px, py)) < 160)
                ink |= QRect(px, py, 1, 1);
    return ink;
}

QString toast_text(ToastNotification* t) {
    QStringList parts;
    for (QLabel* label : t->findChildren<QLabel*>())
        parts << label->text();
    return parts.join(QLatin1Char(' '));
}

// The text of the toast whose title is `title`, or a null string when none shows.
QString toast_titled(const QString& title) {
    for (ToastNotification* t : visible_toasts())
        if (t->findChild<QLabel*>(QStringLiteral("toast_title"))->text() == title)
            return toast_text(t);
    return {};
}

void close_toasts() {
    for (ToastNotification* t : visible_toasts())
        t->close();
}

QList<QRect> redact_boxes(AnnotationCanvas* canvas) {
    QList<QRect> boxes;
    for (const Annotation& a : canvas->annotations())
        if (a.tool == Tool::Redact)
            boxes << QRectF(a.points.at(0), a.points.at(1)).normalized().toAlignedRect();
    return boxes;
}

QString describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class TestRedactSecrets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(make_text_recognizer()->languages().contains("eng"), "tesseract-ocr-eng is not installed");
    }

    void cleanup() {
        close_toasts();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Every secret gets one box that covers its words; no box touches a word that is no secret;
    // the boxes are ordinary annotations that one undo takes away together.
    void covers_each_secret_in_one_undo_step() {
        const QImage page = page_image();
        QPointer<EditorWindow> w = new EditorWindow(QPixmap::fromImage(page));
        w->show();
        AnnotationCanvas* canvas = w->canvas();
        w->redact_secrets();
        QVERIFY(!toast_titled(QStringLiteral("Looking for Secrets...")).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!toast_titled(QStringLiteral("Secrets Redacted")).isNull(), 60000);
        QVERIFY(toast_titled(QStringLiteral("Looking for Secrets...")).isNull());

        const QList<QRect> boxes = redact_boxes(canvas);
        QStringList seen;
        for (const QRect& b : boxes)
            seen << describe(b);
        int secrets = 0;
        for (int l = 0; l < kPage.size(); ++l) {
            for (const QString& secret : kPage[l].secrets) {
                ++secrets;
                const QRect ink = drawn(page, l, secret);
                QVERIFY2(std::any_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return b.contains(ink); }),
                         qPrintable(secret + " at " + describe(ink) + " is not covered; boxes: " + seen.join(", ")));
            }
            QString rest = kPage[l].text;
            for (const QString& secret : kPage[l].secrets)
                rest.replace(secret, QString());
            for (const QString& word : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QRect ink = drawn(page, l, word);
                QVERIFY2(std::none_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return b.intersects(ink); }),
                         qPrintable(word + " is covered; boxes: " + seen.join(", ")));
            }
        }
        QCOMPARE(boxes.size(), secrets);
        QCOMPARE(canvas->annotations().size(), secrets);
        for (const Annotation& a : canvas->annotations())
            QCOMPARE(a.color, QColor(Qt::black));
        QVERIFY2(toast_titled(QStringLiteral("Secrets Redacted")).contains(QString::number(secrets) + " boxes"),
                 qPrintable(toast_titled(QStringLiteral("Secrets Redacted"))));

        QCOMPARE(canvas->document().undo_stack().size(), 1);
        canvas->undo();
        QVERIFY(canvas->annotations().isEmpty());
        w->close();
    }

    // Ordinary text: nothing is added and the toast says so.
    void says_when_nothing_is_found() {
        QPointer<EditorWindow> w = new EditorWindow(QPixmap::fromImage(text_line_image()));
        w->show();
        w->redact_secrets();
        QTRY_VERIFY_WITH_TIMEOUT(!toast_titled(QStringLiteral("No Secrets Found")).isNull(), 60000);
        QVERIFY(w->canvas()->annotations().isEmpty());
        QVERIFY(w->canvas()->document().undo_stack().isEmpty());
        w->close();
    }

    // Without language data the run fails as Copy Text does, saying what to install.
    void without_language_data_says_what_to_install() {
        QTemporaryDir empty;
        qputenv("TESSDATA_PREFIX", QFile::encodeName(empty.path()));
        QPointer<EditorWindow> w = new EditorWindow(QPixmap::fromImage(page_image()));
        w->show();
        w->redact_secrets();
        QTRY_VERIFY_WITH_TIMEOUT(!toast_titled(QStringLiteral("Redact Secrets Failed")).isNull(), 30000);
        qunsetenv("TESSDATA_PREFIX");
        QVERIFY2(toast_titled(QStringLiteral("Redact Secrets Failed")).contains("tesseract-ocr-eng"),
                 qPrintable(toast_titled(QStringLiteral("Redact Secrets Failed"))));
        QVERIFY(w->canvas()->annotations().isEmpty());
        w->close();
    }

    // A window closed while its page is read: the result is dropped without a toast, and the
    // window's own toast went with it.
    void closing_the_window_drops_the_result() {
        QPointer<EditorWindow> w = new EditorWindow(QPixmap::fromImage(page_image()));
        w->show();
        w->redact_secrets();
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(visible_toasts().isEmpty());
    }
};

QTEST_MAIN(TestRedactSecrets)
#include "test_redact_secrets.moc"
