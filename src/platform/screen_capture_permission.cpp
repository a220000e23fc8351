#include "platform/screen_capture_permission.h"

#include <QtGlobal>

#ifdef Q_OS_MACOS
#include <dlfcn.h>
#endif

namespace folvane {

namespace {
ScreenCaptureAccess look_up() {
    ScreenCaptureAccess access;
#ifdef Q_OS_MACOS
    void* cg = dlopen("/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics", RTLD_LAZY | RTLD_LOCAL);
    if (!cg)
        return access;
    access.reachable = true;
    access.preflight = reinterpret_cast<bool (*)()>(dlsym(cg, "CGPreflightScreenCaptureAccess"));
    access.request = reinterpret_cast<bool (*)()>(dlsym(cg, "CGRequestScreenCaptureAccess"));
#endif
    return access;
}
}  // namespace

const ScreenCaptureAccess& screen_capture_access() {
    static const ScreenCaptureAccess kAccess = look_up();
    return kAccess;
}

bool decide_screen_capture_permission(const ScreenCaptureAccess& access, bool request) {
    if (!access.reachable || !access.preflight)
        return true;
    const bool allowed = access.preflight();
    if (allowed || !request)
        return allowed;
    if (!access.request)
        return false;
    return access.request();
}

}  // namespace folvane
