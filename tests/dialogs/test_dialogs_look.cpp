// Both settings dialogs on a real X server: the dark style reaches the screen (window, left panel,
// primary button colours).  With FOLVANE_SCREENSHOT_DIR set, a screenshot of the whole screen is
// taken for each dialog (for looking at them).
#include "dialogs/preferences_dialog.h"
#include "dialogs/upload_config_dialog.h"
#include "settings/credential_store.h"

#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace folvane;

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
        qputenv("FOLVANE_SERVICE_HOST", "uploads.example.com");
        qputenv("FOLVANE_UPLOAD_KEY", "Zm9sdmFuZS10ZXN0LXVwbG9hZC1rZXktNDMtY2hhcnM");
        set_credential_store(std::make_unique<MemoryCredentialStore>());
    }

    void uploadDialog() {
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

    void preferencesDialog() {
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
};

QTEST_MAIN(TestDialogsLook)
#include "test_dialogs_look.moc"
