// The editor window's copy, save and upload commands with real settings files, real file
// dialogs and real HTTP uploads to 127.0.0.1: the Python upload server of the backend tests for
// the plain round trip, and an endpoint served by this test's event loop where the test decides
// when each upload finishes.
#include "../upload/local_http_server.h"
#include "../upload/server_fixture.h"
#include "canvas/canvas.h"
#include "common/canvas_setup.h"
#include "common/editor_parts.h"
#include "common/text_line_image.h"
#include "common/visible_toasts.h"
#include "editor/editable_png.h"
#include "editor/editor_window.h"
#include "editor/image_file.h"
#include "editor/notification.h"
#include "editor/pin_placement.h"
#include "editor/pin_window.h"
#include "output/png_encoder.h"
#include "settings/recent_uploads.h"
#include "settings/settings.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace folvane;
using namespace folvane::test;

namespace {

QPixmap test_image() {
    QImage img(120, 80, QImage::Format_RGB32);
    img.fill(QColor(40, 90, 160));
    QPainter p(&img);
    p.fillRect(0, 0, 60, 40, QColor(200, 60, 60));
    p.end();
    return QPixmap::fromImage(img);
}

// Writes the settings file as the program would find it.
void write_settings(const nlohmann::ordered_json& values) {
    QFile f(settings_path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(values.dump(2)));
}

nlohmann::ordered_json http_settings(const QString& upload_url, const nlohmann::ordered_json& extra = {}) {
    nlohmann::ordered_json s = {{"upload_servers",
                                 {{{"id", "local01"},
                                   {"name", "Local"},
                                   {"type", "http"},
                                   {"upload_url", upload_url.toStdString()},
                                   {"response_url_key", "url"}}}},
                                {"active_server_id", "local01"}};
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it)
            s[it.key()] = it.value();
    return s;
}

QStringList toast_titles() {
    QStringList titles;
    for (ToastNotification* t : visible_toasts())
        titles << t->findChild<QLabel*>(QStringLiteral("toast_title"))->text();
    titles.sort();
    return titles;
}

void flush_deletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Runs `act` on the save dialog as soon as it is open; gives up after 10 s.
void on_file_dialog(std::function<void(QFileDialog*)> act) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        } else if (++*tries > 200) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(50);
}

QByteArray jpeg_of(const QImage& img, int quality) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", quality);
    return out;
}

}  // namespace

class TestEditorActions : public QObject {
    Q_OBJECT
    QString dir_;

private slots:
    void initTestCase() {
        no_proxies();
        dir_ = scratch_dir(QStringLiteral("actions"));
    }

    void cleanup() {
        // Deleting a window also deletes its own top-level children (popups), so guard each.
        QList<QPointer<QWidget>> doomed;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ToastNotification*>(w) || qobject_cast<EditorWindow*>(w) || qobject_cast<PinWindow*>(w))
                doomed << w;
        for (const auto& w : doomed)
            delete w.data();
        QFile::remove(settings_path());
    }

    // ---- copy ------------------------------------------------------------------------------

    void copy_puts_the_image_on_the_clipboard_and_flashes_the_title() {
        write_settings(nlohmann::ordered_json::object());
        auto* w = new EditorWindow(test_image());
        w->show();
        const QString title = w->windowTitle();
        w->copy();
        QCOMPARE(w->windowTitle(), QStringLiteral("\u2713 Copied! \u2014 ") + w->created_at());
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 test_image().toImage().convertToFormat(QImage::Format_RGB32));
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), title, 3000);
    }

    // Flashes one after the other, each within the time of the one before: the window's own
    // title comes back once the last is over, never an earlier flash.  A flash reaches the
    // title at once whichever came before.
    void title_flashes_always_end_on_the_window_title_data() {
        QTest::addColumn<QStringList>("flashes");
        QTest::newRow("copy, copy") << QStringList{"copy", "copy"};
        QTest::newRow("copy three times") << QStringList{"copy", "copy", "copy"};
        QTest::newRow("copy, upload") << QStringList{"copy", "upload"};
        QTest::newRow("upload, copy") << QStringList{"upload", "copy"};
    }
    void title_flashes_always_end_on_the_window_title() {
        QFETCH(QStringList, flashes);
        write_settings(nlohmann::ordered_json::object());
        auto* w = new EditorWindow(test_image());
        w->show();
        const QString own = QStringLiteral("Folvane ") + w->created_at();
        QCOMPARE(w->windowTitle(), own);
        for (const QString& flash : flashes) {
            if (flash == QLatin1String("copy")) {
                w->copy();
                QCOMPARE(w->windowTitle(), QStringLiteral("\u2713 Copied! \u2014 ") + w->created_at());
            } else {
                emit w->upload_done(true, QStringLiteral("https://files.test/flash.png"), QString(), 12);
                QCOMPARE(w->windowTitle(), QStringLiteral("\u2191 Uploaded! \u2014 ") + w->created_at());
            }
            QTest::qWait(300);
        }
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), own, 5000);
        // Every flash is over by now (the longest lasts 2 s): the title stays the window's own.
        QTest::qWait(2500);
        QCOMPARE(w->windowTitle(), own);
    }

    // ---- save ------------------------------------------------------------------------------

    void save_format_follows_the_chosen_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow(".JPEG") << "shot.JPEG" << QByteArray("jpeg");
        QTest::newRow(".jpg") << "shot2.jpg" << QByteArray("jpeg");
        QTest::newRow(".gif gets PNG data") << "shot.gif" << QByteArray("png");
        QTest::newRow(".png") << "shot.png" << QByteArray("png");
    }
    void save_format_follows_the_chosen_name() {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        write_settings({{"save_dir", dir_.toStdString()}, {"jpeg_quality", 37}});
        auto* w = new EditorWindow(test_image());
        w->show();
        const QString target = QDir(dir_).filePath(name);
        QFile::remove(target);
        on_file_dialog([target](QFileDialog* d) {
            // Typed into the name field, as a user would.
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(target);
            QMetaObject::invokeMethod(d, "accept");
            if (d->isVisible())
                d->reject();  // never leave the test hanging in the dialog
        });
        w->save();
        // Written on the export thread; the name appears only once the whole file is there.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 10000);  // under exactly the chosen name
        QImageReader reader(target);
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), format);
        if (format == "jpeg") {
            // Byte for byte the encoder's output at the quality from the settings.
            const QImage flat = QImage::fromData(w->canvas()->render_to_bytes(QStringLiteral("PNG")));
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray written = f.readAll();
            QCOMPARE(written, jpeg_of(flat, 37));
            QVERIFY(written != jpeg_of(flat, 92));
        }
    }

    // The file is written on the export thread: closing the window meanwhile loses nothing, and
    // a write that fails is reported in a box shown without a nested event loop, modal for the
    // window while it is open, on its own once the window is gone.  (/proc takes no new files, even from root.)
    void save_outcome_reaches_the_user_data() {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("close_at_once");
        QTest::newRow("written") << true << false;
        QTest::newRow("written after the window closed") << true << true;
        QTest::newRow("failed") << false << false;
        QTest::newRow("failed after the window closed") << false << true;
    }
    void save_outcome_reaches_the_user() {
        QFETCH(bool, writable);
        QFETCH(bool, close_at_once);
        write_settings({{"save_dir", dir_.toStdString()}});
        QPointer<EditorWindow> w = new EditorWindow(test_image());
        w->show();
        const QString target =
            writable ? QDir(dir_).filePath(QStringLiteral("outcome.png")) : QStringLiteral("/proc/folvane-outcome.png");
        QFile::remove(target);
        auto answered = std::make_shared<bool>(false);
        on_file_dialog([target, answered, w, close_at_once](QFileDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
            QMetaObject::invokeMethod(d, "accept");
            if (d->isVisible())
                d->reject();
            // The window goes as soon as the file is chosen, its write under way.
            if (close_at_once && w)
                w->close();
            *answered = true;
        });
        w->save();
        // The file dialog does not hold up the window: the write starts once it is answered.
        QTRY_VERIFY_WITH_TIMEOUT(*answered, 10000);
        if (close_at_once) {
            flush_deletions();
            QVERIFY(w.isNull());
        }
        auto failure_box = [] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->objectName() == QLatin1String("save_failure_box") && t->isVisible())
                    return qobject_cast<QMessageBox*>(t);
            return static_cast<QMessageBox*>(nullptr);
        };
        if (writable) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 10000);
            QCOMPARE(QImage(target).convertToFormat(QImage::Format_RGB32),
                     test_image().toImage().convertToFormat(QImage::Format_RGB32));
            QTest::qWait(100);
            QVERIFY(!failure_box());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(failure_box(), 10000);
        QMessageBox* box = failure_box();
        QCOMPARE(box->windowTitle(), QStringLiteral("Not Saved"));
        QVERIFY2(box->text().contains(target), qPrintable(box->text()));
        QCOMPARE(box->parentWidget(), close_at_once ? nullptr : static_cast<QWidget*>(w.data()));
        QCOMPARE(box->windowModality(), close_at_once ? Qt::NonModal : Qt::WindowModal);
        QVERIFY(!QFile::exists(target));
        box->close();
        flush_deletions();
    }

    // Save takes the picture at the moment it is pressed; the flattening and the writing run
    // afterwards on the export thread.  Nothing done in the window meanwhile may reach the file:
    // an edit in place, a new annotation, a cleared list, a crop (which cuts the screenshot the
    // picture came from) or closing the window.  The capture is large, so the export is still
    // running while the window changes.
    void edits_after_save_stay_out_of_the_file_data() {
        QTest::addColumn<QString>("edit");
        for (const char* edit : {"moved in place", "added", "cleared", "cropped", "closed"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }
    void edits_after_save_stay_out_of_the_file() {
        QFETCH(QString, edit);
        QImage shot(3001, 1999, QImage::Format_RGB32);
        for (int y = 0; y < shot.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(shot.scanLine(y));
            for (int x = 0; x < shot.width(); ++x)
                line[x] = qRgb((x * 3) % 256, (y * 7) % 256, (x ^ y) % 256);
        }
        QPointer<EditorWindow> w = new EditorWindow(QPixmap::fromImage(shot));
        w->show();
        QList<QPointF> stroke;
        for (int i = 0; i < 300; ++i)
            stroke << QPointF(100 + i * 9, 1000 + 400 * std::sin(i / 20.0));
        set_annotations(
            canvas_of(w->canvas()),
            {Annotation(Tool::Pen, QColor(255, 0, 0), 9, stroke),
             Annotation(Tool::Blur, QColor(0, 0, 255), 6, {QPointF(500, 300), QPointF(2200, 1700)}),
             Annotation(Tool::Text, QColor(0, 0, 255), 9, {QPointF(300, 200)}, QStringLiteral("Saved\ntext"), 40)});
        const QImage expected = w->canvas()->render_to_image();
        const QString target = QDir(dir_).filePath(QStringLiteral("snapshot.png"));
        QFile::remove(target);

        w->save_as(target, load_settings());
        if (edit == "moved in place") {
            CanvasDocument& document = w->canvas()->document();
            QList<QPointF> moved = document.annotations()[0].points;
            for (QPointF& p : moved)
                p += QPointF(0, 300);
            document.set_points(0, moved);
            std::optional<Annotation> text = document.take(2);
            text->text = QStringLiteral("changed");
            document.add(*text);
        } else if (edit == "added") {
            w->canvas()->document().add(
                Annotation(Tool::Rect, QColor(0, 255, 0), 14, {QPointF(10, 10), QPointF(2990, 1990)}, {}, 24, 0, true));
        } else if (edit == "cleared") {
            set_annotations(*w->canvas(), {});
        } else if (edit == "cropped") {
            QVERIFY(w->canvas()->crop(QRect(0, 0, 50, 50)));
        } else if (edit == "closed") {
            w->close();
        }
        w->repaint();
        flush_deletions();
        QVERIFY(edit != "closed" || w.isNull());

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 20000);
        QCOMPARE(QImage(target).convertToFormat(QImage::Format_RGB32), expected);
    }

    // Save keeps the annotations editable in a PNG file while the preferences say so, and only
    // then: with the switch off, or for a JPEG file, the file holds the picture alone.  Either
    // way the file shows the annotated picture.
    void save_keeps_annotations_editable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("extra_settings");
        QTest::addColumn<bool>("editable");
        QTest::newRow("png") << "editable.png" << QByteArray("{}") << true;
        QTest::newRow("png, switched on") << "on.png" << QByteArray(R"({"editable_png": true})") << true;
        QTest::newRow(".gif name gets PNG data") << "named.gif" << QByteArray("{}") << true;
        QTest::newRow("png, switched off") << "plain.png" << QByteArray(R"({"editable_png": false})") << false;
        QTest::newRow("jpg") << "photo.jpg" << QByteArray("{}") << false;
    }
    void save_keeps_annotations_editable() {
        QFETCH(QString, name);
        QFETCH(QByteArray, extra_settings);
        QFETCH(bool, editable);
        nlohmann::ordered_json settings = nlohmann::ordered_json::parse(extra_settings.toStdString());
        settings["save_dir"] = dir_.toStdString();
        write_settings(settings);
        auto* w = new EditorWindow(test_image());
        w->show();
        const QList<Annotation> annotations{
            Annotation(Tool::Rect, QColor(0, 200, 0), 4, {QPointF(5.25, 6.5), QPointF(100.125, 70)}),
            Annotation(Tool::Blur, QColor(0, 0, 255), 6, {QPointF(10, 10), QPointF(50, 30)}),
            Annotation(Tool::Text, QColor(255, 255, 0), 4, {QPointF(20, 20)}, QStringLiteral("over the blur"), 22),
            Annotation(Tool::Number, QColor(255, 0, 0), 4, {QPointF(90, 60)}, {}, 24, 3)};
        set_annotations(canvas_of(w->canvas()), annotations, 4);
        const QImage expected = w->canvas()->render_to_image();
        const QString target = QDir(dir_).filePath(name);
        QFile::remove(target);

        w->save_as(target, load_settings());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 10000);
        const QByteArray bytes = read_file(target);
        QCOMPARE(bytes.contains(kAnnotationsChunk), editable);
        QCOMPARE(bytes.contains(kBaseChunk), editable);
        const ImageFileContents contents = read_image_file(target);
        QVERIFY2(contents.error.isEmpty(), qPrintable(contents.error));
        QVERIFY2(contents.notice.isEmpty(), qPrintable(contents.notice));
        if (!editable) {
            QVERIFY(contents.annotations.isEmpty());
            QCOMPARE(contents.next_number, 1);
            return;
        }
        QCOMPARE(QImage(target).convertToFormat(QImage::Format_RGB32), expected);
        QCOMPARE(contents.annotations, annotations);
        QCOMPARE(contents.next_number, 4);
        QCOMPARE(contents.image.convertToFormat(QImage::Format_RGB32),
                 flatten_base(ExportScene{test_image().toImage(), annotations, {}, 4}));
    }

    void save_proposes_a_timestamped_name_data() {
        QTest::addColumn<QString>("image_format");
        QTest::addColumn<QString>("ext");
        QTest::newRow("jpg") << "jpg"
                             << ".jpg";
        QTest::newRow("png") << "png"
                             << ".png";
    }
    void save_proposes_a_timestamped_name() {
        QFETCH(QString, image_format);
        QFETCH(QString, ext);
        write_settings({{"save_dir", dir_.toStdString()}, {"image_format", image_format.toStdString()}});
        auto* w = new EditorWindow(test_image());
        w->show();
        QString proposed, filter, caption;
        on_file_dialog([&](QFileDialog* d) {
            proposed = d->selectedFiles().value(0);
            filter = d->selectedNameFilter();
            caption = d->windowTitle();
            d->reject();
        });
        const QStringList before = QDir(dir_).entryList(QDir::Files);
        w->save();
        QTRY_COMPARE_WITH_TIMEOUT(caption, QStringLiteral("Save Screenshot"), 10000);
        QVERIFY2(QRegularExpression(QRegularExpression::escape(dir_) +
                                    QStringLiteral("/Folvane \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d") +
                                    QRegularExpression::escape(ext) + '$')
                     .match(proposed)
                     .hasMatch(),
                 qPrintable(proposed));
        QCOMPARE(filter, QStringLiteral("PNG (*.png)"));      // even for a ".jpg" proposal
        QCOMPARE(QDir(dir_).entryList(QDir::Files), before);  // cancelled: nothing written
    }

    // ---- upload ----------------------------------------------------------------------------

    // The plain round trip against the backend tests' upload server.
    void upload_success_copies_the_url() {
        TestServer server;
        const QString stored = scratch_dir(QStringLiteral("http-store"));
        QVERIFY2(server.start(QStringLiteral("http_server.py"), {stored}), qPrintable(server.error()));
        write_settings(http_settings(QStringLiteral("http://127.0.0.1:%1/upload").arg(server.port())));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto* w = new EditorWindow(test_image());
        w->show();
        const QString title = w->windowTitle();
        const QImage exported = w->canvas()->render_to_image();
        const QImage flat = QImage::fromData(w->canvas()->render_to_bytes(QStringLiteral("PNG")), "PNG");
        w->upload();
        QCOMPARE(toast_titles(), QStringList{QStringLiteral("Uploading...")});
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text() != QLatin1String("before"), 15000);
        const QString url = QGuiApplication::clipboard()->text();
        QVERIFY2(
            QRegularExpression(QStringLiteral("^http://files\\.test/fv_[a-z0-9]{10}\\.png$")).match(url).hasMatch(),
            qPrintable(url));
        // The stored file is the annotated image in Folvane's own PNG encoding, with the very
        // pixels of Qt's encoding of the same picture.
        const QByteArray uploaded = read_file(stored + '/' + url.section('/', -1));
        QCOMPARE(uploaded, encode_png(exported));
        QCOMPARE(QImage::fromData(uploaded, "PNG").convertToFormat(QImage::Format_RGB32),
                 flat.convertToFormat(QImage::Format_RGB32));
        flush_deletions();
        QCOMPARE(visible_toasts().size(), 1);
        QVERIFY(toast_titles().first().startsWith(QLatin1String("Uploaded")));
        QCOMPARE(visible_toasts().first()->findChild<QLabel*>(QStringLiteral("toast_message"))->text(),
                 QStringLiteral("Link copied: ") + shorten_url(url));
        QCOMPARE(w->windowTitle(), QStringLiteral("\u2191 Uploaded! \u2014 ") + w->created_at());
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), title, 4000);
    }

    void failed_upload_leaves_clipboard_and_title() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        write_settings(http_settings(server.upload_url()));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto* w = new EditorWindow(test_image());
        w->show();
        const QString title = w->windowTitle();
        w->upload();
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        server.reply_status(0, 500);
        QTRY_COMPARE_WITH_TIMEOUT(toast_titles(), QStringList{QStringLiteral("Upload Failed")}, 10000);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(w->windowTitle(), title);
    }

    // A reply without a usable URL is a failed upload: the clipboard keeps what it held and
    // Recent Uploads gets no entry.
    void reply_without_a_usable_url_leaves_the_clipboard_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("line break") << "https://files.test/a.png\nok";
    }
    void reply_without_a_usable_url_leaves_the_clipboard() {
        QFETCH(QString, url);
        LocalHttpServer server;
        QVERIFY(server.listen());
        write_settings(http_settings(server.upload_url()));
        QFile::remove(recent_uploads_path());
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto* w = new EditorWindow(test_image());
        w->show();
        w->upload();
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        server.reply_url(0, url);
        QTRY_COMPARE_WITH_TIMEOUT(toast_titles(), QStringList{QStringLiteral("Upload Failed")}, 10000);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(load_recent_uploads(), QList<RecentUpload>());
    }

    void two_uploads_in_a_row() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        write_settings(http_settings(server.upload_url()));
        auto* w = new EditorWindow(test_image());
        w->show();
        w->upload();
        w->upload();
        QCOMPARE(toast_titles(), (QStringList{"Uploading...", "Uploading..."}));
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 10000);

        // The first result removes both "Uploading..." toasts at once.
        server.reply_url(0, QStringLiteral("https://files.test/first.png"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("https://files.test/first.png"),
                                  10000);
        flush_deletions();
        QCOMPARE(visible_toasts().size(), 1);
        QVERIFY(toast_titles().first().startsWith(QLatin1String("Uploaded")));
        QPointer<ToastNotification> first_result = visible_toasts().first();

        // The second result removes the first result's toast and shows its own.
        server.reply_url(1, QStringLiteral("https://files.test/second.png"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("https://files.test/second.png"),
                                  10000);
        flush_deletions();
        QVERIFY(first_result.isNull());
        QCOMPARE(visible_toasts().size(), 1);
        QVERIFY(visible_toasts()
                    .first()
                    ->findChild<QLabel*>(QStringLiteral("toast_message"))
                    ->text()
                    .endsWith(QLatin1String("second.png")));
    }

    // Two uploads at once from one window, to a server that reads slowly: each "Uploading..."
    // toast shows the progress of its own upload, and closing the window while both still run
    // closes both toasts (no result will ever come for them).
    void two_uploads_each_have_their_own_toast() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.read_slowly(32 * 1024);
        write_settings(http_settings(server.upload_url()));
        QImage noise(1600, 1200, QImage::Format_RGB32);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(noise.bits()), noise.sizeInBytes() / 4);
        QPointer<EditorWindow> w = new EditorWindow(QPixmap::fromImage(noise));
        w->show();
        w->upload();
        QCOMPARE(visible_toasts().size(), 1);
        QPointer<ToastNotification> first = visible_toasts().first();
        w->upload();
        QCOMPARE(visible_toasts().size(), 2);
        QPointer<ToastNotification> second =
            visible_toasts().first() == first ? visible_toasts().last() : visible_toasts().first();
        QVERIFY(second != first);
        // Guarded: a toast that goes early (a failed upload) fails the test instead of crashing it.
        QPointer<QProgressBar> first_bar = first->findChild<QProgressBar*>(QStringLiteral("toast_progress"));
        QPointer<QProgressBar> second_bar = second->findChild<QProgressBar*>(QStringLiteral("toast_progress"));
        QList<int> first_values, second_values;
        // Gone with this function, however it ends: no value lands in the lists after that.
        QObject scope;
        connect(first_bar, &QProgressBar::valueChanged, &scope, [&first_values](int v) { first_values << v; });
        connect(second_bar, &QProgressBar::valueChanged, &scope, [&second_values](int v) { second_values << v; });
        // Both bars show and rise, each on its own: no value of one upload lands on the other's bar.
        QTRY_VERIFY_WITH_TIMEOUT(first_bar && second_bar && first_bar->isVisible() && second_bar->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(first_values.size() >= 2 && second_values.size() >= 2, 30000);
        QVERIFY(std::is_sorted(first_values.begin(), first_values.end()));
        QVERIFY(std::is_sorted(second_values.begin(), second_values.end()));

        w->close();
        flush_deletions();
        QVERIFY(w.isNull());
        QVERIFY(first.isNull() || !first->isVisible());
        QVERIFY(second.isNull() || !second->isVisible());
        QVERIFY(toast_titles().isEmpty());
        // The uploads end on the server; their results find no window and no toast.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 60000);
        server.reply_url(0, QStringLiteral("https://files.test/a.png"));
        server.reply_url(1, QStringLiteral("https://files.test/b.png"));
        QTest::qWait(500);
        QVERIFY(toast_titles().isEmpty());
    }

    // The window is closed while the server still holds the upload; the late result must not
    // reach the destroyed window (run under AddressSanitizer to see a use after free).
    void result_after_the_window_closed_is_dropped_data() {
        QTest::addColumn<bool>("success");
        QTest::newRow("late success") << true;
        QTest::newRow("late failure") << false;
    }
    void result_after_the_window_closed_is_dropped() {
        QFETCH(bool, success);
        LocalHttpServer server;
        QVERIFY(server.listen());
        write_settings(http_settings(server.upload_url()));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QPointer<EditorWindow> w = new EditorWindow(test_image());
        w->show();
        w->upload();
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        w->close();
        flush_deletions();
        QVERIFY(w.isNull());
        if (success)
            server.reply_url(0, QStringLiteral("https://files.test/late.png"));
        else
            server.reply_status(0, 500);
        QTest::qWait(1500);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        // The "Uploading..." toast went with the window: no result will ever close it.
        QVERIFY(toast_titles().isEmpty());
    }

    // Pin to Screen and Copy Text flatten the picture off the GUI thread.  Closing the editor
    // right after either loses nothing: the pin still opens and shows the annotated picture, the
    // recognised text still reaches the clipboard.
    void pin_and_copy_text_outlast_a_closed_editor_data() {
        QTest::addColumn<bool>("pin");
        QTest::newRow("pin") << true;
        QTest::newRow("copy text") << false;
    }
    void pin_and_copy_text_outlast_a_closed_editor() {
        QFETCH(bool, pin);
        write_settings(nlohmann::ordered_json::object());
        const QImage shot = folvane::text_line_image();
        QPointer<EditorWindow> w = new EditorWindow(QPixmap::fromImage(shot));
        if (pin)
            append_annotation(*w->canvas(), Annotation(Tool::Rect, QColor(255, 59, 48), 6,
                                                       {QPointF(10, 10), QPointF(60, 50)}, {}, 24, 0, true));
        w->show();
        const QImage expected = w->canvas()->render_to_image();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        if (pin)
            w->pin();
        else
            w->copy_text();
        w->close();
        flush_deletions();
        QVERIFY(w.isNull());
        if (!pin) {
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), folvane::kTextLine, 30000);
            return;
        }
        PinWindow* pinned = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<PinWindow*>(t))
                        pinned = p;
                return pinned != nullptr;
            }(),
            10000);
        QCOMPARE(pinned->size(), expected.size());
        // Inside its one-pixel frame the pin shows the flattened picture, annotation and all.
        const QRect inside = QRect(QPoint(0, 0), expected.size()).adjusted(1, 1, -1, -1);
        QCOMPARE(pinned->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(inside), expected.copy(inside));
        QVERIFY(expected != shot);
        pinned->close();
        flush_deletions();
    }

    // Pin to Screen on a picture zoomed far in and scrolled to its far corner: the canvas's
    // origin lies far off the screen, yet the pin opens wholly on the editor's screen, moved
    // away from the corner of the picture the editor shows so that it is seen to appear, and
    // shrunk when the picture is larger than the screen.
    void pin_opens_on_the_editors_screen_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("scroll_to_end");
        QTest::newRow("small picture at 500%, scrolled") << QSize(300, 200) << 5.0 << true;
        QTest::newRow("small picture at 100%") << QSize(300, 200) << 1.0 << false;
        QTest::newRow("picture larger than the screen, scrolled") << QSize(3000, 2000) << 2.0 << true;
    }
    void pin_opens_on_the_editors_screen() {
        QFETCH(QSize, image);
        QFETCH(double, zoom);
        QFETCH(bool, scroll_to_end);
        write_settings(nlohmann::ordered_json::object());
        QImage shot(image, QImage::Format_RGB32);
        shot.fill(QColor(40, 90, 160));
        QPointer<EditorWindow> w = new EditorWindow(QPixmap::fromImage(shot));
        w->resize(800, 600);
        w->move(100, 80);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->canvas()->set_zoom(zoom);
        QScrollArea* scroll = scroll_of(w);
        QCoreApplication::processEvents();
        if (scroll_to_end) {
            scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QVERIFY(w->canvas()->mapToGlobal(QPoint(0, 0)).x() < 0);
        }
        QWidget* viewport = scroll->viewport();
        const QRect shown =
            (w->canvas()->geometry() & viewport->rect()).translated(viewport->mapToGlobal(QPoint(0, 0)));
        const QRect available = w->screen()->availableGeometry();

        w->pin();
        PinWindow* pinned = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<PinWindow*>(t); p && p->isVisible())
                        pinned = p;
                return pinned != nullptr;
            }(),
            10000);
        const QRect placed = pinned->frameGeometry();
        QVERIFY2(available.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                            .arg(placed.x())
                                                            .arg(placed.y())
                                                            .arg(placed.width())
                                                            .arg(placed.height())));
        QVERIFY(placed.topLeft() != shown.topLeft());  // seen to appear, not laid exactly over the picture
        QVERIFY(shown.intersects(placed));             // over the picture the user was looking at
        const bool fits =
            image.width() <= available.width() - kPinOffset && image.height() <= available.height() - kPinOffset;
        QCOMPARE(pinned->size() == image, fits);
        QCOMPARE(pinned->zoom() == 1.0, fits);
        // The thin frame in the accent colour tells the pin from the desktop.
        const QImage look = pinned->grab().toImage();
        QCOMPARE(look.pixelColor(0, look.height() / 2), QColor(0x00, 0x78, 0xd4));
        QCOMPARE(look.pixelColor(look.width() / 2, look.height() - 1), QColor(0x00, 0x78, 0xd4));
        pinned->close();
        flush_deletions();
    }

    // A large screenshot to a server that reads slowly: the "Uploading..." toast gets a bar whose
    // value only rises, stays while the server holds the finished request, and goes with the
    // result.
    void upload_progress_shows_on_the_toast_until_the_result() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.read_slowly(32 * 1024);
        write_settings(http_settings(server.upload_url()));
        // Noise does not compress: a PNG of several megabytes.
        QImage noise(1600, 1200, QImage::Format_RGB32);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.bits()), noise.sizeInBytes() / 4);
        auto* w = new EditorWindow(QPixmap::fromImage(noise));
        w->show();
        w->upload();
        QCOMPARE(visible_toasts().size(), 1);
        QPointer<ToastNotification> toast = visible_toasts().first();
        auto* bar = toast->findChild<QProgressBar*>(QStringLiteral("toast_progress"));
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());
        QList<int> values;
        connect(bar, &QProgressBar::valueChanged, this, [&values](int v) { values << v; });
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), 10000);
        // Sent in full, no answer yet: the toast stays.
        QTest::qWait(200);
        QVERIFY(toast && toast->isVisible());
        QVERIFY2(values.size() >= 2, qPrintable(QString::number(values.size())));
        QVERIFY2(std::is_sorted(values.begin(), values.end()), qPrintable(QString::number(values.first())));
        QVERIFY(values.first() < bar->maximum());

        server.reply_url(0, QStringLiteral("https://files.test/big.png"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("https://files.test/big.png"),
                                  10000);
        flush_deletions();
        QVERIFY(toast.isNull());
        QCOMPARE(visible_toasts().size(), 1);
        QVERIFY(toast_titles().first().startsWith(QLatin1String("Uploaded")));
    }

    // Closes whatever modal dialog opens and records its class.
    static QTimer* dialog_closer(QWidget* owner, QStringList* seen) {
        auto* closer = new QTimer(owner);
        QObject::connect(closer, &QTimer::timeout, [seen] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                *seen << QString::fromLatin1(m->metaObject()->className());
                m->close();
            }
        });
        closer->start(50);
        return closer;
    }

    void no_active_server_opens_the_dialog_and_uploads_nothing() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        auto s = http_settings(server.upload_url());
        s["active_server_id"] = "gone";
        write_settings(s);
        auto* w = new EditorWindow(test_image());
        w->show();
        QStringList seen;
        dialog_closer(w, &seen);
        w->upload();
        QTRY_COMPARE(seen, QStringList{QStringLiteral("folvane::UploadConfigDialog")});
        QTest::qWait(1000);  // nothing is sent after the dialog closed either
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(toast_titles().isEmpty());
    }

    // The active server is the built-in service, which this installation does not set up: Upload
    // opens Upload Settings with a line saying so, instead of an upload that can only fail.
    void builtin_service_not_set_up_opens_the_settings() {
        QVERIFY(qEnvironmentVariableIsEmpty("FOLVANE_SERVICE_HOST"));
        write_settings(nlohmann::ordered_json::object());
        auto* w = new EditorWindow(test_image());
        w->show();
        QStringList seen;
        QString notice;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                seen << QString::fromLatin1(m->metaObject()->className());
                if (auto* label = m->findChild<QLabel*>(QStringLiteral("notice")); label && label->isVisible())
                    notice = label->text();
                m->close();
            }
        });
        closer.start(50);
        w->upload();
        QTRY_COMPARE(seen, QStringList{QStringLiteral("folvane::UploadConfigDialog")});
        QVERIFY2(notice.contains(QLatin1String("not set up in this installation")), qPrintable(notice));
        QVERIFY(!notice.contains(QLatin1Char('\n')));
        QTest::qWait(300);
        QVERIFY(toast_titles().isEmpty());
    }

    void dialogs_run_modally_over_the_window() {
        write_settings(nlohmann::ordered_json::object());
        auto* w = new EditorWindow(test_image());
        w->show();
        QStringList seen;
        dialog_closer(w, &seen);
        // Each opens at once, modal for the window, and returns without waiting for it.
        w->open_settings();
        QTRY_COMPARE(seen, QStringList{"folvane::UploadConfigDialog"});
        w->open_preferences();
        QTRY_COMPARE(seen, (QStringList{"folvane::UploadConfigDialog", "folvane::PreferencesDialog"}));
    }

    // "auto_copy_url" and "show_notifications" switched off: no URL copy and no toasts for
    // progress and success; a failure is still shown.
    void switches_data() {
        QTest::addColumn<bool>("auto_copy");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("toasts_at_start");
        QTest::addColumn<QStringList>("toasts_at_end");
        const QString url = QStringLiteral("https://files.test/s.png");
        QTest::newRow("both off, success") << false << false << 200 << "before" << QStringList{} << QStringList{};
        QTest::newRow("copy off, success")
            << false << true << 200 << "before" << QStringList{"Uploading..."} << QStringList{"Uploaded"};
        QTest::newRow("toasts off, success") << true << false << 200 << url << QStringList{} << QStringList{};
        QTest::newRow("toasts off, failure")
            << true << false << 500 << "before" << QStringList{} << QStringList{"Upload Failed"};
    }
    void switches() {
        QFETCH(bool, auto_copy);
        QFETCH(bool, notify);
        QFETCH(int, status);
        QFETCH(QString, clipboard);
        QFETCH(QStringList, toasts_at_start);
        QFETCH(QStringList, toasts_at_end);
        LocalHttpServer server;
        QVERIFY(server.listen());
        write_settings(
            http_settings(server.upload_url(), {{"auto_copy_url", auto_copy}, {"show_notifications", notify}}));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto* w = new EditorWindow(test_image());
        w->show();
        w->upload();
        QCOMPARE(toast_titles(), toasts_at_start);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        if (status == 200)
            server.reply_url(0, QStringLiteral("https://files.test/s.png"));
        else
            server.reply_status(0, status);
        // The title flash marks a handled success; a failure shows its toast.
        if (status == 200)
            QTRY_VERIFY_WITH_TIMEOUT(w->windowTitle().startsWith(QStringLiteral("\u2191 Uploaded!")), 10000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!toast_titles().isEmpty(), 10000);
        flush_deletions();
        QStringList titles = toast_titles();
        for (QString& t : titles)
            t = t.section(QLatin1Char(' '), 0, 0) == QLatin1String("Uploaded") ? QStringLiteral("Uploaded") : t;
        QCOMPARE(titles, toasts_at_end);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        if (!auto_copy && notify)
            QCOMPARE(visible_toasts().first()->findChild<QLabel*>(QStringLiteral("toast_message"))->text(),
                     QStringLiteral("Link: https://files.test/s.png"));
    }
};

QTEST_MAIN(TestEditorActions)
#include "test_editor_actions.moc"
