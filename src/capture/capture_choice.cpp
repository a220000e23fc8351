#include "capture/capture_choice.h"

#include "capture/capture_backend.h"
#include "capture/capture_backend_kwin.h"
#ifdef FOLVANE_CAPTURE_WLR
#include "capture/capture_backend_wlr.h"
#endif

#include <QGuiApplication>

namespace folvane {

namespace {
constexpr const char* kKnownBackends[] = {"test", "qt", "x11shm", "wlr", "kwin", "portal"};

// Whether the compositor offers a backend's protocol.
bool wlr_screencopy_offered() {
#ifdef FOLVANE_CAPTURE_WLR
    return WlrScreencopyBackend::offered();
#else
    return false;
#endif
}
bool kwin_screenshot_offered() { return kwin_screenshot_version() > 0; }
}  // namespace

QString known_capture_backends() {
    QStringList names;
    for (const char* name : kKnownBackends)
        names << QLatin1String(name);
    return names.join(QStringLiteral(", "));
}

CaptureChoice choose_capture_backend(const CaptureFacts& facts) {
    CaptureChoice choice;
    if (!facts.forced.isEmpty()) {
        for (const char* name : kKnownBackends) {
            if (facts.forced == name) {
                choice.backend = QLatin1String(name);
                return choice;
            }
        }
        choice.warning =
            QStringLiteral("Ignoring %1=%2 (known: %3)")
                .arg(QLatin1String(kCaptureBackendEnv), QString::fromLocal8Bit(facts.forced), known_capture_backends());
    }
    if (facts.wayland_session) {
        if (facts.wlr_screencopy) {
            choice.backend = QStringLiteral("wlr");
        } else if (facts.kwin_screenshot) {
            choice.backend = QStringLiteral("kwin");
            choice.fallback = QStringLiteral("portal");
        } else {
            // The portal alone: Qt's grab gives nothing on Wayland.
            choice.backend = QStringLiteral("portal");
        }
        return choice;
    }
    if (facts.qt_platform == QLatin1String("xcb")) {
        choice.backend = QStringLiteral("x11shm");
        choice.fallback = QStringLiteral("qt");
        return choice;
    }
    choice.backend = QStringLiteral("qt");
    return choice;
}

CaptureFacts current_capture_facts() {
    CaptureFacts facts;
    facts.forced = qgetenv(kCaptureBackendEnv);
    facts.qt_platform = QGuiApplication::platformName();
    facts.wayland_session = is_wayland_session();
    if (facts.wayland_session && facts.forced.isEmpty()) {
        facts.wlr_screencopy = wlr_screencopy_offered();
        if (!facts.wlr_screencopy)
            facts.kwin_screenshot = kwin_screenshot_offered();
    }
    return facts;
}

}  // namespace folvane
