#include "platform/hotkeys.h"

#include <QtGlobal>

#include <iterator>

namespace folvane {

namespace {
QString native(const char* keys) {
#ifdef Q_OS_MACOS
    return QString::fromLatin1(keys)
        .replace(QLatin1String("Ctrl"), QLatin1String("Cmd"))
        .replace(QLatin1String("Alt"), QLatin1String("Opt"));
#else
    return QString::fromLatin1(keys);
#endif
}
}  // namespace

QString hotkey_hint(CaptureAction action) {
    for (const HotkeyAction& h : kHotkeys)
        if (action == h.action)
            return native(h.keys);
    return {};
}

QString hotkey_tooltip_suffix() {
    // " — Cmd+Opt+5 / 6 / 7": the first hint in full, then the last key of the others.
    QString text = QStringLiteral(" \u2014 ") + native(kHotkeys[0].keys);
    for (size_t i = 1; i < std::size(kHotkeys); ++i)
        text += QStringLiteral(" / ") + native(kHotkeys[i].keys).section(QLatin1Char('+'), -1);
    return text;
}

QString hotkey_warning_title() { return QStringLiteral("Folvane \u2014 Hotkey Warning"); }

QString hotkey_warning_text() {
#ifdef Q_OS_MACOS
    return QStringLiteral(
        "Could not register global hotkeys.\n"
        "Please grant Accessibility permission in:\n"
        "System Settings > Privacy & Security > Accessibility");
#else
    return QStringLiteral(
        "Could not register global hotkeys.\n"
        "Another program may already use Ctrl+Alt+5, 6 or 7.\n"
        "The tray menu still works.");
#endif
}

QString hotkeys_lost_text(const QString& what) {
    return QStringLiteral(
               "The global hotkeys stopped working: %1.\n"
               "Folvane registers them again as soon as it can. The tray menu still works.")
        .arg(what);
}

QString screen_capture_warning_title() { return QStringLiteral("Folvane \u2014 Screen Recording Required"); }

QString screen_capture_warning_text() {
#ifdef Q_OS_MACOS
    return QStringLiteral(
        "Grant Screen Recording permission in System Settings > Privacy & Security > Screen Recording, "
        "then restart Folvane.");
#else
    return QStringLiteral(
        "Could not capture the screen: the X server gave no picture of it. "
        "Check the log for the reason, then try again.");
#endif
}

QString screen_capture_failed_text(const QString& reason) {
    return QStringLiteral("No screenshot was taken (%1). Nothing was captured.").arg(reason);
}

QString no_tray_title() { return QStringLiteral("Folvane is running without a tray icon"); }

QString no_tray_text() {
    return QStringLiteral(
        "This desktop shows no tray icons. Folvane keeps running: use its shortcuts, or the commands "
        "folvane region, folvane fullscreen and folvane upload-region.");
}

QString first_start_title() { return QStringLiteral("Folvane is ready"); }

QString first_start_text(bool tray) {
    const QString keys = QStringLiteral("%1 captures a region, %2 the full screen, %3 a region to upload.")
                             .arg(hotkey_hint(CaptureAction::Region), hotkey_hint(CaptureAction::Fullscreen),
                                  hotkey_hint(CaptureAction::UploadRegion));
    if (!tray)
        return keys + QLatin1Char(' ') + no_tray_text();
    return keys +
           QStringLiteral(
               " Right-click the Folvane icon in the tray for the other captures, Upload Settings and Preferences.");
}

}  // namespace folvane
