// The hints and warning texts the tray shows for the hotkeys, as this platform words them.
#include "platform/hotkeys.h"

#include <QtTest>

using namespace folvane;

class TestHotkeyTexts : public QObject {
    Q_OBJECT
private slots:
    void hints_data() {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QString>("hint");
        QTest::newRow("region") << QByteArray("region") << "Ctrl+Alt+5";
        QTest::newRow("fullscreen") << QByteArray("fullscreen") << "Ctrl+Alt+6";
        QTest::newRow("upload") << QByteArray("upload_region") << "Ctrl+Alt+7";
        // Actions without a hotkey have no hint (the tray menu shows no key for them).
        QTest::newRow("window") << QByteArray("window") << "";
        QTest::newRow("last region") << QByteArray("last_region") << "";
        QTest::newRow("scroll") << QByteArray("scroll") << "";
    }
    void hints() {
        QFETCH(QByteArray, word);
        QFETCH(QString, hint);
        const std::optional<CaptureAction> action = capture_action_from_word(word);
        QVERIFY(action);
        QCOMPARE(capture_action_word(*action), word.constData());
        QCOMPARE(hotkey_hint(*action), hint);
    }

    // Only the exact words name an action.
    void other_words_name_no_action() {
        for (const char* word : {"quit", "", "Region", "upload-region", "region ", "last-region"})
            QVERIFY2(!capture_action_from_word(QByteArrayView(word)), word);
    }

    void tooltip_tail() { QCOMPARE(hotkey_tooltip_suffix(), QStringLiteral(" \u2014 Ctrl+Alt+5 / 6 / 7")); }

    // Linux texts point at what can actually be wrong here, not at macOS settings.
    void warnings_make_sense_on_linux() {
        QCOMPARE(hotkey_warning_title(), QStringLiteral("Folvane \u2014 Hotkey Warning"));
        QVERIFY(hotkey_warning_text().startsWith(QLatin1String("Could not register global hotkeys.\n")));
        QVERIFY(hotkey_warning_text().contains(QLatin1String("Ctrl+Alt+5")));
        QCOMPARE(screen_capture_warning_title(), QStringLiteral("Folvane \u2014 Screen Recording Required"));
        for (const QString& text : {hotkey_warning_text(), screen_capture_warning_text()}) {
            QVERIFY(!text.contains(QLatin1String("System Settings")));
            QVERIFY(!text.contains(QLatin1String("Accessibility")));
        }
    }
};

QTEST_GUILESS_MAIN(TestHotkeyTexts)
#include "test_hotkey_texts.moc"
