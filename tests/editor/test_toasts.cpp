// Toasts on a virtual primary screen whose available area is (0, 25, 1440, 875), the size of a
// laptop screen below a 25-pixel menu bar.
#include "editor/notification.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QtTest>

using namespace folvane;

namespace {
QString label_text(QWidget* toast, const char* name) {
    auto* label = toast->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Shows nothing of its own; counts the toasts still alive.
int live_toasts() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ToastNotification*>(w))
            ++n;
    return n;
}

void flush_deletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
}  // namespace

class TestToasts : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ToastNotification*>(w))
                delete w;
    }

    void placement_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("target");
        QTest::newRow("below a menu bar") << QRect(0, 25, 1440, 875) << QPoint(1083, 909) << QPoint(1083, 803);
        QTest::newRow("screen right of another") << QRect(1920, 0, 1280, 800) << QPoint(2843, 809) << QPoint(2843, 703);
    }
    void placement() {
        QFETCH(QRect, available);
        QFETCH(QPoint, start);
        QFETCH(QPoint, target);
        const QSize size(ToastNotification::kWidth, ToastNotification::kHeight);
        QCOMPARE(toast_start_pos(available, size), start);
        QCOMPARE(toast_target_pos(available, size), target);
    }

    void slides_in_to_the_primary_corner() {
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 25, 1440, 875));
        QPointer<ToastNotification> t = show_uploading();
        QVERIFY(t->isVisible());
        QCOMPARE(t->pos(), QPoint(1083, 909));
        QTRY_COMPARE_WITH_TIMEOUT(t->pos(), QPoint(1083, 803), 2000);
        QCOMPARE(t->size(), QSize(340, 80));
    }

    void kinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<int>("duration");
        QTest::newRow("uploading") << 0 << "Uploading..."
                                   << "Sending screenshot to server" << QString(QChar(0x2191)) << 0;
        QTest::newRow("success with time") << 1 << "Uploaded (532ms)"
                                           << "Link copied: https://x.io/a.png" << QString(QChar(0x2713)) << 4000;
        QTest::newRow("success without time") << 2 << "Uploaded"
                                              << "Link copied: https://x.io/a.png" << QString(QChar(0x2713)) << 4000;
        QTest::newRow("success, link not copied") << 4 << "Uploaded (7ms)"
                                                  << "Link: https://x.io/a.png" << QString(QChar(0x2713)) << 4000;
        QTest::newRow("error") << 3 << "Upload Failed"
                               << "HTTP 500" << QString(QChar(0x2717)) << 4000;
    }
    void kinds() {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, glyph);
        QFETCH(int, duration);
        ToastNotification* t = nullptr;
        switch (kind) {
        case 0:
            t = show_uploading();
            break;
        case 1:
            t = show_upload_success(QStringLiteral("https://x.io/a.png"), 532);
            break;
        case 2:
            t = show_upload_success(QStringLiteral("https://x.io/a.png"), 0);
            break;
        case 4:
            t = show_upload_success(QStringLiteral("https://x.io/a.png"), 7, false);
            break;
        default:
            t = show_upload_error(QStringLiteral("HTTP 500"));
            break;
        }
        QVERIFY(t->isVisible());
        QCOMPARE(label_text(t, "toast_title"), title);
        QCOMPARE(label_text(t, "toast_message"), message);
        QCOMPARE(label_text(t, "toast_icon"), glyph);
        QCOMPARE(t->duration(), duration);
    }

    void url_shortening_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shown");
        QTest::newRow("49 shown whole") << 49 << 49;
        QTest::newRow("50 shortened") << 50 << 48;
        QTest::newRow("200 shortened") << 200 << 48;
    }
    void url_shortening() {
        QFETCH(int, length);
        QFETCH(int, shown);
        // Every position distinct, so a wrong cut shows.
        QString url = QStringLiteral("https://cdn.example.org/");
        for (int i = 0; url.size() < length; ++i)
            url += QChar('a' + i % 26);
        url.truncate(length);
        const QString expected = length < 50 ? url : url.left(20) + QStringLiteral("...") + url.right(25);
        QCOMPARE(shorten_url(url), expected);
        QCOMPARE(expected.size(), shown);
        ToastNotification* t = show_upload_success(url, 0);
        QCOMPARE(label_text(t, "toast_message"), QStringLiteral("Link copied: ") + expected);
    }

    // The whole error is shown: the fix is often at the end of the text.  It wraps (inside long
    // words too) in a toast that grows as needed up to kMaxMessageLines lines, and stays up
    // longer when long.
    void error_text_shown_whole_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("fits");
        QTest::newRow("short") << "HTTP 500" << true;
        QTest::newRow("built-in service not set up")
            << "Folvane Cloud is not set up in this installation (folvane.ini gives no service host). "
               "Choose another upload server in Upload Settings."
            << true;
        QTest::newRow("unknown SFTP host")
            << "The host key of sftp.example.org is not known (no entry in ~/.ssh/known_hosts). Connect once "
               "with ssh sftp.example.org to check and accept it, then upload again."
            << true;
        QTest::newRow("redirect with a long address")
            << "The server answered with a redirect (HTTP 301) to https://uploads.example.org/some/very/long/path/"
               "that/never/has/a/space/in/it/at/all/files/upload; uploads do not follow redirects, so enter "
               "the final address in Upload Settings."
            << true;
        QTest::newRow("far too long") << QString(QStringLiteral("word ")).repeated(400) << false;
    }
    void error_text_shown_whole() {
        QFETCH(QString, error);
        QFETCH(bool, fits);
        ToastNotification* t = show_upload_error(error);
        QCOMPARE(label_text(t, "toast_message"), error);
        auto* message = t->findChild<QLabel*>(QStringLiteral("toast_message"));
        const int width = message->width();
        const QStringList lines = wrap_toast_text(error, message->font(), width, ToastNotification::kMaxMessageLines);
        const QFontMetrics metrics(message->font());
        for (const QString& line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        QVERIFY(lines.size() <= ToastNotification::kMaxMessageLines);
        QCOMPARE(t->width(), 340);
        QVERIFY(t->height() >= 80);
        QVERIFY2(t->height() <= 200, qPrintable(QString::number(t->height())));
        if (fits) {
            // Every character is drawn; only the spaces at line breaks go.
            QString drawn = lines.join(QString());
            QString whole = error;
            QCOMPARE(drawn.remove(QLatin1Char(' ')), whole.remove(QLatin1Char(' ')));
            // The message and the title fit inside the toast.
            QVERIFY(message->geometry().top() + lines.size() * metrics.lineSpacing() <= t->height() - 12);
        } else {
            QCOMPARE(lines.size(), ToastNotification::kMaxMessageLines);
            QVERIFY(lines.last().endsWith(QChar(0x2026)));
        }
        if (lines.size() == 1)
            QCOMPARE(t->size(), QSize(340, 80));
        QCOMPARE(t->duration() > 4000, error.size() > 80);
        QVERIFY(t->duration() <= 10000);
    }

    // Line breaks in the text: a blank line is one empty line (never two), breaks at the end
    // draw nothing, and no kind of line escapes the limit.  Words are short enough never to wrap
    // in this width, so each row shows the breaks alone.
    void wrapping_keeps_line_breaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max_lines");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << "HTTP 500" << 10 << QStringList{"HTTP 500"};
        QTest::newRow("blank line between") << "first\n\nsecond" << 10 << QStringList{"first", "", "second"};
        QTest::newRow("two blank lines") << "a\n\n\nb" << 10 << QStringList{"a", "", "", "b"};
        QTest::newRow("break at the end") << "a\nb\n" << 10 << QStringList{"a", "b"};
        QTest::newRow("breaks only") << "\n\n\n" << 10 << QStringList{};
        QTest::newRow("CRLF and CR") << "a\r\nb\rc" << 10 << QStringList{"a", "b", "c"};
        QTest::newRow("blank lines at the limit") << "a\n\nb\n\nc" << 5 << QStringList{"a", "", "b", "", "c"};
        QTest::newRow("blank lines past the limit")
            << "a\n\nb\n\nc\n\nd" << 4 << QStringList{"a", "", "b", QStringLiteral("c d\u2026")};
        QTest::newRow("cut on a blank line") << "a\nb\n\n\nc" << 3 << QStringList{"a", "b", QStringLiteral("c\u2026")};
        QTest::newRow("many blank lines")
            << "top\n" + QString(QStringLiteral("\n")).repeated(30) + "end" << 10
            << QStringList{"top", "", "", "", "", "", "", "", "", QStringLiteral("end\u2026")};
    }
    void wrapping_keeps_line_breaks() {
        QFETCH(QString, text);
        QFETCH(int, max_lines);
        QFETCH(QStringList, lines);
        QFont font;
        font.setPixelSize(12);
        QCOMPARE(wrap_toast_text(text, font, 260, max_lines), lines);
    }

    // The wrapped lines also size the toast: a message with blank lines is as tall as its lines.
    void blank_lines_size_the_toast() {
        ToastNotification with_blank(QStringLiteral("T"), QStringLiteral("one\n\ntwo\n\nthree\n\nfour"));
        ToastNotification without(QStringLiteral("T"), QStringLiteral("one\n-\ntwo\n-\nthree\n-\nfour"));
        QCOMPARE(with_blank.height(), without.height());
    }

    // The "Text Copied" toast: the first line with text, and how many more lines with text follow.
    void text_copied_message_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("one line") << "Pinned screenshots"
                                  << "Pinned screenshots";
        QTest::newRow("three lines") << "a\nb\nc"
                                     << "a (+2 lines)";
        QTest::newRow("paragraphs") << "Title\n\nBody one\nBody two\n\nEnd"
                                    << "Title (+3 lines)";
        QTest::newRow("blank first line") << "\n  \nText"
                                          << "Text";
        QTest::newRow("break at the end") << "Text\n"
                                          << "Text";
        QTest::newRow("CRLF") << "a\r\n\r\nb"
                              << "a (+1 lines)";
        QTest::newRow("nothing but blanks") << " \n\n"
                                            << "";
    }
    void text_copied_message() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(folvane::text_copied_message(text), message);
    }

    // Server texts (a reply URL, an error) are plain text, never markup.
    void server_text_is_plain() {
        const QString markup = QStringLiteral("<b>bold</b><img src=x> &amp; <a href='y'>link</a>");
        for (ToastNotification* t : {show_upload_error(markup), show_upload_success(markup, 5)}) {
            for (const char* name : {"toast_title", "toast_message"}) {
                auto* label = t->findChild<QLabel*>(QString::fromLatin1(name));
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
            QVERIFY(label_text(t, "toast_message").contains(QLatin1String("<b>bold</b>")));
        }
    }

    void fades_after_its_duration_then_deletes_itself() {
        QPointer<ToastNotification> t =
            new ToastNotification(QStringLiteral("T"), QStringLiteral("M"), ToastKind::Success, 600);
        QElapsedTimer clock;
        clock.start();
        t->show_animated();
        QVERIFY(!t->graphicsEffect());
        QTRY_VERIFY_WITH_TIMEOUT(!t || t->graphicsEffect(), 5000);
        QVERIFY(t);
        // Counted from the show, the slide-in included, and never before.
        QVERIFY2(clock.elapsed() >= 590, qPrintable(QString::number(clock.elapsed())));
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(t->graphicsEffect());
        QVERIFY(effect);
        QVERIFY(t->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 5000);
        // A fade, not an instant close (the animation clock may round a frame or two).
        QVERIFY2(clock.elapsed() >= 600 + 300, qPrintable(QString::number(clock.elapsed())));
    }

    void click_removes_it_and_its_timer_does_nothing() {
        const int before = live_toasts();
        QPointer<ToastNotification> t =
            new ToastNotification(QStringLiteral("T"), QStringLiteral("M"), ToastKind::Error, 200);
        t->show_animated();
        QTest::mouseClick(t, Qt::RightButton, {}, QPoint(100, 40));
        QVERIFY(t.isNull() || !t->isVisible());  // gone at once, no fade
        QVERIFY(t.isNull() || !t->graphicsEffect());
        flush_deletions();
        QVERIFY(t.isNull());
        QCOMPARE(live_toasts(), before);
        // Past the dismissal time and a whole fade: nothing fires into the deleted toast.
        QTest::qWait(800);
        QCOMPARE(live_toasts(), before);
    }

    void close_from_outside_deletes_it() {
        QPointer<ToastNotification> t = show_uploading();
        t->close();
        QVERIFY(!t->isVisible());
        flush_deletions();
        QVERIFY(t.isNull());
    }

    void background_is_a_dark_rounded_rectangle() {
        ToastNotification t(QStringLiteral("T"), QStringLiteral("M"));
        t.resize(340, 80);
        QImage img(340, 80, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        t.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);  // outside the rounded corner
        QCOMPARE(qAlpha(img.pixel(339, 79)), 0);
        const QColor inside = img.pixelColor(8, 40).toRgb();  // left of the icon
        QCOMPARE(inside.alpha(), 240);
        QVERIFY(qAbs(inside.red() - 30) <= 1 && qAbs(inside.green() - 30) <= 1);
        const QColor edge = img.pixelColor(170, 0).toRgb();  // top border line
        QVERIFY2(edge.red() > 40, qPrintable(edge.name(QColor::HexArgb)));
    }
};

int main(int argc, char** argv) {
    // A primary screen with the available area (0, 25, 1440, 875) on the offscreen platform.
    const QString dir = qEnvironmentVariable("FOLVANE_TEST_TMP", QDir::tempPath());
    const QString config = dir + QStringLiteral("/toast-screens.json");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 2;
    f.write(R"({"screens":[{"name":"main","x":0,"y":25,"width":1440,"height":875,)"
            R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toUtf8());
    QApplication app(argc, argv);
    TestToasts t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_toasts.moc"
