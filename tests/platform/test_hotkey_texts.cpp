// The hints and warning texts the tray shows for the hotkeys, as this platform words them.
#include "platform/hotkeys.h"

#include <QtTest>

using namespace folvane;

class TestHotkeyTexts : public QObject {
    Q_OBJECT
private slots:
    void hints_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("hint");
        QTest::newRow("region") << "region"
                                << "Ctrl+Alt+5";
        QTest::newRow("fullscreen") << "fullscreen"
                                    << "Ctrl+Alt+6";
        QTest::newRow("upload") << "upload_region"
                                << "Ctrl+Alt+7";
        QTest::newRow("unknown") << "quit"
                                 << "";
    }
    void hints() {
        QFETCH(QString, action);
        QFETCH(QString, hint);
        QCOMPARE(hotkey_hint(action), hint);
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
