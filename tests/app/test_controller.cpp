// The controller on a real X server: tray menu and tooltip, the clipboard copy of each capture
// and its setting, the overlays kept for a second request and released when idle, the hotkey warning when
// another client already holds the keys, and images opened from files, drops and the clipboard.

#include "app/tray_controller.h"
#include "base/logging.h"
#include "base/paths.h"
#include "canvas/canvas.h"
#include "capture/capture.h"
#include "capture/capture_backend_test.h"
#include "capture/region_selector.h"
#include "dialogs/preferences_dialog.h"
#include "editor/editor_window.h"
#include "editor/image_file.h"
#include "editor/notification.h"
#include "platform/hotkey_listener.h"
#include "settings/settings.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace folvane;

namespace {

void write_settings(const QByteArray& json) {
    QFile f(settings_path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
}

QPixmap sample(int w, int h) {
    QPixmap p(w, h);
    p.fill(QColor(10, 200, 30));
    return p;
}

QString log_text() {
    QFile f(log_file_path());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void close_all(TrayController& c) {
    const QList<EditorWindow*> open = c.editors();
    for (EditorWindow* w : open)
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QAction* menu_entry(TrayController& c, const QString& text) {
    for (QAction* a : c.tray_icon()->contextMenu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// A picture of one colour written to `path` in the format its name says.
bool write_picture(const QString& path, QColor colour, QSize size = QSize(40, 30)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

QColor centre_of(const EditorWindow* w) {
    const QImage image = w->canvas()->screenshot().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Close enough for a JPEG of one colour.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
}

// The texts of the toasts on the screen, as "title: message".
QStringList toasts_shown() {
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<ToastNotification*>(w); t && t->isVisible())
            shown << t->findChild<QLabel*>("toast_title")->text() + ": " +
                         t->findChild<QLabel*>("toast_message")->text();
    }
    return shown;
}

// Toasts fade out on their own after seconds; a test closes them at once.
void close_toasts() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<ToastNotification*>(w))
            t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Escape on the region overlay, as the user ends a region capture, once it is up.
void escape_overlay(TrayController& c) {
    QTRY_VERIFY(c.region_selector() && c.region_selector()->is_visible());
    QTest::keyClick(c.region_selector()->overlays().first(), Qt::Key_Escape);
    QVERIFY(!c.region_selector()->is_visible());
}

}  // namespace

class TestController : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QDir().mkpath(app_data_dir());
        install_log_sink(log_file_path());
    }

    void tray_menu_and_tooltip() {
        TrayController c;
        QStringList texts;
        for (QAction* a : c.tray_icon()->contextMenu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts,
                 (QStringList{"Capture Region\tCtrl+Alt+5", "Capture Full Screen\tCtrl+Alt+6",
                              "Capture + Upload\tCtrl+Alt+7", "Capture Active Window", "Repeat Last Region",
                              "Scrolling Capture", "Capture After Delay", "-", "Open Image...", "Edit Clipboard Image",
                              "-", "Recent Uploads", "Upload Settings...", "Preferences...", "-", "Quit"}));
        // On X11 the scrolling capture can run.
        QVERIFY(c.tray_icon()->contextMenu()->actions().at(5)->isEnabled());
        QCOMPARE(c.tray_icon()->toolTip(), QStringLiteral("Folvane v1.4.0 \u2014 Ctrl+Alt+5 / 6 / 7"));
        c.cleanup();
    }

    // The tray menu's Preferences entry opens the dialog the editor opens, without waiting for it;
    // a second choice shows the same dialog again.
    void preferences_entry_opens_the_dialog() {
        TrayController c;
        QAction* entry = nullptr;
        for (QAction* a : c.tray_icon()->contextMenu()->actions())
            if (a->text() == QStringLiteral("Preferences..."))
                entry = a;
        QVERIFY(entry);
        const auto shown = [] {
            QList<PreferencesDialog*> dialogs;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<PreferencesDialog*>(w); d && d->isVisible())
                    dialogs << d;
            return dialogs;
        };
        entry->trigger();
        QTRY_COMPARE(shown().size(), 1);
        QPointer<PreferencesDialog> dialog = shown().first();
        entry->trigger();
        QCOMPARE(shown(), QList<PreferencesDialog*>{dialog.data()});
        dialog->reject();
        QTRY_VERIFY(dialog.isNull());
        c.cleanup();
    }

    // Contents read from a file open as they were: the picture, its annotations with the badge
    // numbering going on, and the reader's notice as a toast named after the file.  Unlike a
    // capture, nothing goes to the clipboard and nothing is uploaded.
    void contents_open_with_their_annotations_and_notice() {
        QFile::remove(settings_path());  // the automatic copy of captures is on
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        TrayController c;
        ImageFileContents contents;
        contents.image = sample(64, 48).toImage();
        contents.annotations = {Annotation(Tool::Rect, Qt::red, 4, {QPointF(5, 5), QPointF(30, 30)}),
                                Annotation(Tool::Number, Qt::blue, 4, {QPointF(40, 20)}, {}, 24, 3)};
        contents.next_number = 4;
        contents.notice = QStringLiteral("Made by a newer Folvane: opened as a plain image");
        EditorWindow* w = c.open_contents(contents, QStringLiteral("shot.png"));
        QCOMPARE(c.editors(), QList<EditorWindow*>{w});
        QVERIFY(w->isVisible());
        QCOMPARE(w->canvas()->screenshot().size(), QSize(64, 48));
        QCOMPARE(w->canvas()->annotations().size(), 2);
        QCOMPARE(w->canvas()->annotations().at(1).number, 3);
        QCOMPARE(w->canvas()->document().next_number(), 4);
        QVERIFY(w->canvas()->document().undo_stack().isEmpty());
        QTRY_COMPARE(toasts_shown(),
                     QStringList{QStringLiteral("shot.png: Made by a newer Folvane: opened as a plain image")});
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        close_all(c);
        close_toasts();

        // Without a notice there is no toast.
        contents.notice.clear();
        c.open_contents(contents, QStringLiteral("plain.png"));
        QTest::qWait(200);
        QVERIFY(toasts_shown().isEmpty());
        close_all(c);
        c.cleanup();
    }

    // Files open off the GUI thread, one editor each, in the order given; the ones that cannot be
    // opened are named (in the log and the message) while the others open.
    void files_open_in_editors_of_their_own() {
        QTemporaryDir dir;
        const QString red = dir.filePath(QStringLiteral("red shot.png"));
        const QString blue = dir.filePath(QStringLiteral("blue\nshot.jpg"));
        const QString broken = dir.filePath(QStringLiteral("broken.png"));
        const QString missing = dir.filePath(QStringLiteral("missing.png"));
        QVERIFY(write_picture(red, Qt::red));
        QVERIFY(write_picture(blue, Qt::blue, QSize(50, 20)));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\nnot really");
        f.close();
        TrayController c;
        c.open_files({red, missing, blue, broken});
        QTRY_COMPARE(c.editors().size(), 2);
        QCOMPARE(c.editors().at(0)->canvas()->screenshot().size(), QSize(40, 30));
        QCOMPARE(centre_of(c.editors().at(0)), QColor(Qt::red));
        QCOMPARE(c.editors().at(1)->canvas()->screenshot().size(), QSize(50, 20));
        QVERIFY(near(centre_of(c.editors().at(1)), QColor(Qt::blue)));
        QTRY_VERIFY(log_text().contains(QStringLiteral("missing.png")));
        QVERIFY(log_text().contains(QStringLiteral("broken.png")));
        QVERIFY(!log_text().contains(QStringLiteral("red shot.png")));
        close_all(c);
        c.cleanup();
    }

    // A drop of image files on an editor opens each in a new editor beside it.
    void drop_on_an_editor_opens_new_editors() {
        QTemporaryDir dir;
        const QString red = dir.filePath(QStringLiteral("r.png"));
        const QString blue = dir.filePath(QStringLiteral("b.jpeg"));
        QVERIFY(write_picture(red, Qt::red));
        QVERIFY(write_picture(blue, Qt::blue));
        TrayController c;
        c.open_editor(sample(64, 48));
        EditorWindow* first = c.editors().first();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(red), QUrl::fromLocalFile(blue)});
        // As a drag arrives: it enters the window, which takes it, then drops.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(first, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(first, &drop);
        QTRY_COMPARE(c.editors().size(), 3);
        QCOMPARE(c.editors().first(), first);
        QCOMPARE(centre_of(first), QColor(10, 200, 30));
        QCOMPARE(centre_of(c.editors().at(1)), QColor(Qt::red));
        QVERIFY(near(centre_of(c.editors().at(2)), QColor(Qt::blue)));
        close_all(c);
        c.cleanup();
    }

    // "Edit Clipboard Image" takes the image in each form the clipboard may hold it, and is
    // greyed out in the menu while the clipboard holds no image.
    void edit_clipboard_image_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("an image object") << "image";
        QTest::newRow("PNG bytes") << "image/png";
        QTest::newRow("JPEG bytes") << "image/jpeg";
    }
    void edit_clipboard_image() {
        QFETCH(QString, form);
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 160));
        auto* mime = new QMimeData;
        if (form == QLatin1String("image")) {
            mime->setImageData(image);
        } else {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.save(&buffer, form == QLatin1String("image/png") ? "PNG" : "JPEG", 95));
            mime->setData(form, bytes);
        }
        QGuiApplication::clipboard()->setMimeData(mime);
        TrayController c;
        QAction* entry = menu_entry(c, QStringLiteral("Edit Clipboard Image"));
        QVERIFY(entry);
        emit c.tray_icon()->contextMenu()->aboutToShow();
        QVERIFY(entry->isEnabled());
        entry->trigger();
        QTRY_COMPARE(c.editors().size(), 1);
        QCOMPARE(c.editors().first()->canvas()->screenshot().size(), QSize(30, 20));
        QVERIFY(near(centre_of(c.editors().first()), QColor(200, 40, 160)));
        close_all(c);

        QGuiApplication::clipboard()->setText(QStringLiteral("no image"));
        emit c.tray_icon()->contextMenu()->aboutToShow();
        QVERIFY(!entry->isEnabled());
        // Chosen anyway (the clipboard changed after the menu opened): nothing opens.
        entry->setEnabled(true);
        entry->trigger();
        QTest::qWait(200);
        QCOMPARE(c.editors().size(), 0);
        c.cleanup();
    }

    // "Open Image..." shows a file chooser without waiting for it (one at a time), for PNG and
    // JPEG files, several at once; the files chosen open in editors.
    void open_image_chooser() {
        QTemporaryDir dir;
        const QString red = dir.filePath(QStringLiteral("r.png"));
        QVERIFY(write_picture(red, Qt::red));
        TrayController c;
        QAction* entry = menu_entry(c, QStringLiteral("Open Image..."));
        QVERIFY(entry);
        const auto choosers = [] {
            QList<QFileDialog*> found;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    found << d;
            return found;
        };
        entry->trigger();  // returns at once: the test goes on while the chooser is up
        QTRY_COMPARE(choosers().size(), 1);
        QPointer<QFileDialog> chooser = choosers().first();
        QCOMPARE(chooser->windowModality(), Qt::NonModal);
        QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(chooser->nameFilters(), QStringList{QStringLiteral("Images (*.png *.jpg *.jpeg)")});
        entry->trigger();
        QCOMPARE(choosers(), QList<QFileDialog*>{chooser.data()});
        chooser->setDirectory(dir.path());
        chooser->selectFile(red);
        static_cast<QDialog*>(chooser.data())->accept();  // as the Open button does
        QTRY_COMPARE(c.editors().size(), 1);
        QCOMPARE(centre_of(c.editors().first()), QColor(Qt::red));
        QTRY_VERIFY(chooser.isNull());
        close_all(c);
        c.cleanup();
    }

    void editor_copies_the_raw_capture_unless_switched_off_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("copied");
        QTest::newRow("no file") << QByteArray() << true;
        QTest::newRow("key absent") << QByteArray(R"({"image_format": "png"})") << true;
        QTest::newRow("true") << QByteArray(R"({"auto_copy_screenshot": true})") << true;
        QTest::newRow("false") << QByteArray(R"({"auto_copy_screenshot": false})") << false;
        // Hand-edited values that are not true switch the copy off, as the preferences dialog
        // shows them (its box is unticked for them).
        QTest::newRow("0") << QByteArray(R"({"auto_copy_screenshot": 0})") << false;
        QTest::newRow("text false") << QByteArray(R"({"auto_copy_screenshot": "false"})") << false;
        QTest::newRow("null") << QByteArray(R"({"auto_copy_screenshot": null})") << false;
    }
    void editor_copies_the_raw_capture_unless_switched_off() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, copied);
        QFile::remove(settings_path());
        if (!settings.isEmpty())
            write_settings(settings);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        TrayController c;
        c.open_editor(sample(64, 48));
        QCOMPARE(c.editors().size(), 1);
        // The copy waits for the event loop.
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
        if (copied) {
            QTRY_COMPARE(QGuiApplication::clipboard()->image().size(), QSize(64, 48));
            QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(5, 5), QColor(10, 200, 30));
        } else {
            QTest::qWait(200);
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        }
        close_all(c);
        QCOMPARE(c.editors().size(), 0);
        c.cleanup();
    }

    // The overlays are kept between captures: a second request (even while the first overlay is
    // up) shows the same windows again, and Escape hides them, leaving nothing on screen.
    void second_region_request_reuses_the_kept_overlays() {
        TrayController c;
        c.run_action(CaptureAction::Region);
        QPointer<RegionSelector> first = c.region_selector();
        QVERIFY(first);
        const QList<QWidget*> windows = first->overlays();
        QTRY_VERIFY(first->is_visible());
        c.run_action(CaptureAction::Region);
        QCOMPARE(c.region_selector(), first.data());
        QCOMPARE(first->overlays(), windows);
        QVERIFY(first->is_visible());
        QTest::keyClick(first->overlays().first(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first);
        QVERIFY(!first->is_visible());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible() || qobject_cast<QMenu*>(w), qPrintable(w->metaObject()->className()));
        QVERIFY(c.editors().isEmpty());
        c.cleanup();
    }

    // After the idle time the kept overlays and the backend's memory go (the test backend paints
    // its released memory magenta); a visible overlay is never released.
    void idle_release_lets_go_of_the_kept_memory() {
        qputenv(kIdleReleaseEnv, "300");
        qputenv(kCaptureBackendEnv, "test");
        release_capture_backend();
        {
            TrayController c;
            c.run_action(CaptureAction::Region);
            QPointer<RegionSelector> selector = c.region_selector();
            QVERIFY(selector);
            const QImage held = selector->full_res();  // shares the backend's kept memory
            QVERIFY(held.pixel(0, 0) != kTestStaleColour);
            QTest::qWait(800);
            QVERIFY(selector && selector->is_visible());
            QTest::keyClick(selector->overlays().first(), Qt::Key_Escape);
            QVERIFY(selector && !selector->is_visible());
            QTRY_VERIFY(selector.isNull());
            QCOMPARE(held.pixel(0, 0), kTestStaleColour);
            // The next capture starts cold and works.
            c.run_action(CaptureAction::Region);
            QVERIFY(c.region_selector() && c.region_selector()->is_visible());
            QCOMPARE(c.region_selector()->full_res().pixel(5, 7), test_pattern_pixel(5, 7));
            escape_overlay(c);
            c.cleanup();
        }
        qunsetenv(kIdleReleaseEnv);
        qunsetenv(kCaptureBackendEnv);
        release_capture_backend();
    }

    // Captures asked for while the region overlay is up.  The test backend paints memory it
    // grabs into again magenta, so an overlay showing memory a later grab reused turns magenta.
    // Full-screen, last-region and delayed captures end the overlay and show the test picture; a
    // capture to a file leaves the overlay up with its picture; a following drag cuts that picture.
    void captures_while_the_overlay_is_up_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QRect>("expected");  // in desktop pixels; null: a file of the whole desktop
        QTest::addColumn<bool>("overlay_stays");
        QTest::newRow("full screen") << "fullscreen" << QRect(0, 0, 1280, 800) << false;
        QTest::newRow("last region") << "last-region" << QRect(20, 30, 61, 41) << false;
        QTest::newRow("full screen after a countdown") << "delayed" << QRect(0, 0, 1280, 800) << false;
        QTest::newRow("capture to a file") << "file" << QRect() << true;
    }
    void captures_while_the_overlay_is_up() {
        QFETCH(QString, trigger);
        QFETCH(QRect, expected);
        QFETCH(bool, overlay_stays);
        qputenv(kCaptureBackendEnv, "test");
        release_capture_backend();
        QFile::remove(settings_path());
        {
            TrayController c;
            const auto drag = [](RegionSelector* selector, QPoint from, QPoint to) {
                QWidget* overlay = selector->overlays().first();
                QTest::mousePress(overlay, Qt::LeftButton, {}, from);
                QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
            };
            // A region first, for the last region to repeat.
            c.run_action(CaptureAction::Region);
            QTRY_VERIFY(c.region_selector() && c.region_selector()->is_visible());
            drag(c.region_selector(), QPoint(20, 30), QPoint(80, 70));
            QCOMPARE(c.editors().size(), 1);
            close_all(c);

            c.run_action(CaptureAction::Region);
            QPointer<RegionSelector> selector = c.region_selector();
            QTRY_VERIFY(selector && selector->is_visible());
            const QString file = QDir(qEnvironmentVariable("FOLVANE_TEST_TMP")).filePath("shot.png");
            std::optional<QString> written;
            if (trigger == "fullscreen")
                c.run_action(CaptureAction::Fullscreen);
            else if (trigger == "last-region")
                c.run_action(CaptureAction::LastRegion);
            else if (trigger == "delayed")
                c.capture_after_delay(CaptureAction::Fullscreen, 1);
            else
                c.capture_to_file(file, std::nullopt, [&written](const QString& error) { written = error; });

            QImage shot;
            if (expected.isNull()) {
                QTRY_VERIFY(written);
                QCOMPARE(*written, QString());
                shot = QImage(file);
                expected = QRect(0, 0, 1280, 800);
            } else {
                QTRY_COMPARE(c.editors().size(), 1);
                shot = c.editors().first()->canvas()->screenshot().toImage();
            }
            QCOMPARE(shot.size(), expected.size());
            for (const QPoint p : {QPoint(0, 0), QPoint(expected.width() - 1, expected.height() - 1)})
                QCOMPARE(shot.pixel(p), test_pattern_pixel(expected.x() + p.x(), expected.y() + p.y()));
            QVERIFY(selector);
            QCOMPARE(selector->is_visible(), overlay_stays);
            if (overlay_stays) {
                QCOMPARE(selector->full_res().pixel(300, 200), test_pattern_pixel(300, 200));
                drag(selector, QPoint(300, 200), QPoint(340, 230));
                QCOMPARE(c.editors().size(), 1);
                const QImage cut = c.editors().first()->canvas()->screenshot().toImage();
                QCOMPARE(cut.size(), QSize(41, 31));
                QCOMPARE(cut.pixel(0, 0), test_pattern_pixel(300, 200));
            }
            close_all(c);
            if (selector->is_visible())
                QTest::keyClick(selector->overlays().first(), Qt::Key_Escape);
            c.cleanup();
        }
        qunsetenv(kCaptureBackendEnv);
        release_capture_backend();
    }

    void upload_capture_flag_follows_the_requests() {
        TrayController c;
        c.run_action(CaptureAction::UploadRegion);
        QVERIFY(c.uploads_next_region());
        c.run_action(CaptureAction::Region);
        QVERIFY(!c.uploads_next_region());
        c.run_action(CaptureAction::UploadRegion);
        QVERIFY(c.uploads_next_region());
        escape_overlay(c);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        c.cleanup();
    }

    void taken_hotkeys_are_logged_and_the_program_goes_on() {
        // Another client holds Ctrl+Alt+5 already.
        auto other = create_hotkey_listener({{QStringLiteral("Ctrl+Alt+5"), [] {}}});
        other->start();
        TrayController c;
        QVERIFY(!c.listens_for_hotkeys());
        QVERIFY(log_text().contains(QStringLiteral("WARNING folvane: Failed to register global hotkeys: ")));
        // The menu still works.
        c.run_action(CaptureAction::Region);
        QVERIFY(c.region_selector());
        escape_overlay(c);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        c.cleanup();
        other->stop();
    }

    // The listener reports from its own thread that the hotkeys stopped working, and later that
    // they work again: both reach the log through the bridge, every time.
    void lost_hotkeys_are_logged() {
        TrayController c;
        HotkeyBridge* bridge = c.hotkey_bridge();
        const QString what = QStringLiteral("the connection to the X display :9 was lost");
        for (int round = 1; round <= 2; ++round) {
            std::thread([bridge, what] { emit bridge->hotkeys_lost(what); }).join();
            QTRY_COMPARE(log_text().count(QStringLiteral("WARNING folvane: Global hotkeys stopped working: ") + what),
                         round);
            std::thread([bridge] { emit bridge->hotkeys_restored(); }).join();
            QTRY_COMPARE(log_text().count(QStringLiteral("WARNING folvane: Global hotkeys work again")), round);
        }
        c.cleanup();
    }
};

QTEST_MAIN(TestController)
#include "test_controller.moc"
