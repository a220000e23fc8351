// Both settings dialogs on a real X server: the dark style reaches the screen (window, left panel,
// primary button colours), and everything the dialogs show (each server form, the boxes they
// open, the folder chooser) is dark and can be read.  With FOLVANE_SCREENSHOT_DIR set, a
// screenshot of the whole screen is taken for each dialog (for looking at them).
#include "common/contrast.h"
#include "common/readability.h"
#include "dialogs/message_box.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/upload_config_dialog.h"
#include "settings/credential_store.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace folvane;
using namespace folvane::test;

namespace {

QImage grab(QWidget& w) { return QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage(); }

void screenshot(const QString& name) {
    const QString dir = qEnvironmentVariable("FOLVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QProcess::execute(QStringLiteral("import"), {"-window", "root", dir + "/" + name + ".png"});
}

QPushButton* primary_button(QWidget& w, const QString& text) {
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->text() == text && b->objectName() == "primary")
            return b;
    return nullptr;
}

}  // namespace

class TestDialogsLook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        apply_theme(*qApp);  // as the program does at start
        qputenv("FOLVANE_SERVICE_HOST", "uploads.example.com");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
        set_credential_store(std::make_unique<MemoryCredentialStore>());
    }

    void upload_dialog() {
        UploadConfigDialog d;
        d.resize(640, 540);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.findChild<QListWidget*>()->setCurrentRow(0);  // the server list
        QTest::qWait(300);
        const QImage img = grab(d);
        QVERIFY(!img.isNull());
        // Left panel, right panel, the "Save" button.
        QCOMPARE(img.pixelColor(3, img.height() - 3).name(), QStringLiteral("#252525"));
        QCOMPARE(img.pixelColor(img.width() - 5, img.height() / 2).name(), QStringLiteral("#1e1e1e"));
        QPushButton* save = primary_button(d, "Save");
        QVERIFY(save);
        const QPoint in_save = save->mapTo(&d, QPoint(4, save->height() / 2));
        QCOMPARE(img.pixelColor(in_save).name(), QStringLiteral("#0078d4"));
        screenshot(QStringLiteral("upload_settings"));
    }

    void preferences_dialog() {
        PreferencesDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::qWait(300);
        const QImage img = grab(d);
        QCOMPARE(img.pixelColor(5, 5).name(), QStringLiteral("#1e1e1e"));
        QPushButton* save = primary_button(d, "Save");
        QVERIFY(save);
        const QPoint in_save = save->mapTo(&d, QPoint(4, save->height() / 2));
        QCOMPARE(img.pixelColor(in_save).name(), QStringLiteral("#0078d4"));
        screenshot(QStringLiteral("preferences"));
    }

    // Each window as the user meets it: dark, every text at 4.5:1 or more, every check box
    // frame and every spin box and combo box arrow seen.
    void everything_shown_is_readable_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("server_type");  // the upload dialog's type choice; -1 for the others
        QTest::newRow("preferences") << "preferences" << -1;
        for (int type = 0; type < 4; ++type)
            QTest::addRow("upload settings, server type %d", type) << "upload settings" << type;
        QTest::newRow("a box over the upload settings") << "box over upload settings" << -1;
        QTest::newRow("a box over the preferences") << "box over preferences" << -1;
        QTest::newRow("the folder chooser of the preferences") << "folder chooser" << -1;
        QTest::newRow("the server type list") << "type list" << -1;
    }
    void everything_shown_is_readable() {
        QFETCH(QString, what);
        QFETCH(int, server_type);
        std::unique_ptr<QDialog> owner;
        if (what == "preferences" || what == "box over preferences" || what == "folder chooser")
            owner = std::make_unique<PreferencesDialog>();
        else
            owner = std::make_unique<UploadConfigDialog>();
        owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        if (server_type >= 0) {
            auto* list = owner->findChild<QListWidget*>();
            list->setCurrentRow(list->count() - 1);
            auto* type = owner->findChild<QComboBox*>();
            QVERIFY(type && server_type < type->count());
            type->setCurrentIndex(server_type);
        }
        QCoreApplication::processEvents();

        // The window to measure, and how to close it afterwards.
        QStringList text, marks;
        QColor background;
        const auto measure = [&](QWidget* window) {
            const QImage look = window->grab().toImage();
            background = background_of(look, look.rect());
            text = unreadable_text(window);
            marks = hidden_marks(window);
        };
        if (what == "preferences" || what == "upload settings") {
            measure(owner.get());
        } else if (what == "type list") {
            auto* type = owner->findChild<QComboBox*>();
            type->showPopup();
            QWidget* list = nullptr;
            QTRY_VERIFY([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->inherits("QComboBoxPrivateContainer") && w->isVisible())
                        list = w;
                return list != nullptr;
            }());
            measure(list);
            type->hidePopup();
        } else {
            // A modal window over the dialog: measured once it shows, then closed.
            bool seen = false;
            QTimer poll;
            connect(&poll, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal || modal == owner.get() || !modal->isVisible())
                    return;
                poll.stop();
                seen = true;
                QCoreApplication::processEvents();
                measure(modal);
                screenshot(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
                modal->close();
            });
            poll.start(50);
            if (what == "folder chooser") {
                for (auto* b : owner->findChildren<QPushButton*>())
                    if (b->text() == QLatin1String("Browse..."))
                        b->click();
            } else {
                show_plain_message(owner.get(), QMessageBox::Warning, QStringLiteral("Failed"),
                                   QStringLiteral("The server answered with HTTP 403: the key is not allowed to "
                                                  "write to this bucket."));
            }
            QTRY_VERIFY_WITH_TIMEOUT(seen, 10000);
        }
        QVERIFY2(relative_luminance(background) < 0.05, qPrintable(background.name()));
        QVERIFY2(text.isEmpty(), qPrintable(text.join(QLatin1Char('\n'))));
        QVERIFY2(marks.isEmpty(), qPrintable(marks.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestDialogsLook)
#include "test_dialogs_look.moc"
