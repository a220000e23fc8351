#pragma once
// Whether the process may record the screen.  On macOS the answer comes from CoreGraphics
// (CGPreflightScreenCaptureAccess / CGRequestScreenCaptureAccess), looked up at run time so that
// the program still starts on a system that lacks them; elsewhere CoreGraphics is not reachable
// and recording is allowed.

namespace folvane {

// The CoreGraphics entry points as found at run time.
struct ScreenCaptureAccess {
    bool reachable = false;         // CoreGraphics itself could be loaded
    bool (*preflight)() = nullptr;  // CGPreflightScreenCaptureAccess, or null
    bool (*request)() = nullptr;    // CGRequestScreenCaptureAccess, or null
};

// Looks CoreGraphics up (once; later calls give the same answer).
const ScreenCaptureAccess& screen_capture_access();

// The decision itself: not reachable or no preflight -> allowed; else the preflight's answer,
// and when that is "no" and `request` is set, the request's answer (the system may prompt).
bool decide_screen_capture_permission(const ScreenCaptureAccess& access, bool request);

}  // namespace folvane
